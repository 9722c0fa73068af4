#pragma once
// Where a conversion writes its frame files and logo.c.

#include <QString>

namespace tessarin {

// `work` beside the executable (exeDir ends in '/') when it exists as a writable folder or
// can be made there: a copy of the program in a folder of one's own keeps its results beside
// it. Otherwise, as for an installed program, the user's data folder:
// $XDG_DATA_HOME/Tessarin/work, by default ~/.local/share/Tessarin/work.
QString ChooseWorkFolder(const QString& exeDir);

// Makes the folders above a work folder in the user's data folder, which the conversion run
// (it makes the work folder alone) does not.
void PrepareWorkFolder(const QString& exeDir, const QString& workFolder);

}  // namespace tessarin
