# cmake -DPLAYER=... -DTEMPLATE=... -DOUTPUT=... -P EmbedPlayer.cmake: the player's text into
# a C++ source, at build time, so that every change to the player reaches logo_player.h.
file(READ ${PLAYER} TESSARIN_PLAYER_TEXT)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
