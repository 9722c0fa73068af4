/* SPDX-License-Identifier: MIT-0
 * Frame player for animations made by tessarin-convert. Copyright the Tessarin authors.
 *
 * MIT No Attribution. Permission is hereby granted, free of charge, to any person obtaining a
 * copy of this software and associated documentation files (the "Software"), to deal in the
 * Software without restriction, including without limitation the rights to use, copy, modify,
 * merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit
 * persons to whom the Software is furnished to do so.
 * THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING
 * BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND
 * NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM,
 * DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
 * OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
 *
 * C99, no heap, no 64-bit arithmetic, nothing of libc but memcpy; every multi-byte field is read
 * byte by byte, so the data may sit at any address (memory-mapped external flash included).
 * Corrupt data never makes it read outside the data nor write outside the caller's buffer: it
 * returns a negative error instead.
 *
 * Every function is static inline: include this header from as many C files as need it (each
 * gets its own copy of what it calls; include it from one to keep one copy in flash). The core is
 * guarded by TESSARIN_PLAYER_CORE, so the players of two animations (one header each) share it in
 * one file.
 *
 *   int tessarin_play(const uint8_t *data, uint32_t size, unsigned frame,
 *                     uint16_t *pixels, uint32_t capacity_words)
 * decodes frame `frame` of the data into pixels[0 .. width*height): 0, or a negative
 * TESSARIN_E_*. A frame that stands alone (frame 0, and every frame tessarin_is_key reports)
 * may be decoded at any time; any other needs the frame before it in `pixels`: decoded out of
 * order, it returns 0 but leaves that frame's changes over whatever the buffer held.
 * Words come out as values (pixels[i] = word), the same on any byte order; the LZ4 encoding is
 * decompressed as bytes straight into the buffer and swapped afterwards on a big-endian CPU.
 * A frame marked as standing alone that holds a SKIP is refused as corrupt.
 * RAM: the caller's buffer and about 130 bytes of stack (Cortex-M0, -Os); no scratch buffer.
 *
 * Define TESSARIN_PLAYER_NO_OPS or TESSARIN_PLAYER_NO_LZ4 to leave out a decoder the data does
 * not use (its frames then fail with TESSARIN_E_ENCODING).
 *
 * The data (all little-endian): "TSNA", u8 version 1, u8 index bits (0: words, else 1/2/4/8),
 * u16 palette size, u16 width, u16 height, u32 frame count, u16 palette[palette size],
 * u32 offset[frame count + 1] (frame i is offset[i] .. offset[i+1] of the data). A frame is one
 * byte (bit 7: stands alone; low bits: encoding) and then:
 *   1  an LZ4 block of the words as little-endian bytes;
 *   2  an LZ4 block of the palette indices packed at the index bits, low bits first;
 *   3  ops until the frame's end, each a byte: kind in bits 7-6, count - 1 in bits 5-0, where 63
 *      is followed by bytes added to it up to and including the first below 255. Kinds:
 *      0 SKIP count pixels (as in the frame before); 1 LITERAL count words (2 bytes each) or
 *      indices (packed, starting on a byte); 2 RUN of count of one word (2 bytes) or index (a
 *      byte); 3 COPY count pixels from distance d back in this frame (d: 7 bits a byte, low
 *      first, bit 7 set on all but the last), overlapping copies repeat.
 */
#if defined(TESSARIN_PLAYER_CORE) && TESSARIN_PLAYER_CORE != 1
#error "logo_player.h: players of two different versions in one file"
#endif
#ifndef TESSARIN_PLAYER_CORE
#define TESSARIN_PLAYER_CORE 1

#include <stdint.h>
#include <string.h>

#define TESSARIN_E_DATA (-1)     /* not this player's data, or a broken header */
#define TESSARIN_E_FRAME (-2)    /* frame index past the end */
#define TESSARIN_E_BUFFER (-3)   /* the buffer holds fewer words than a frame */
#define TESSARIN_E_CORRUPT (-4)  /* the frame's data is broken */
#define TESSARIN_E_ENCODING (-5) /* an encoding this player leaves out */

static inline uint32_t tessarin_u16(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

/* Whether words are stored low byte first, as the data holds them (known when compiled). */
static inline int tessarin_little_endian(void) {
  const uint16_t one = 1;
  return *(const uint8_t*)&one == 1;
}

static inline uint32_t tessarin_u32(const uint8_t* p) {
  return tessarin_u16(p) | tessarin_u16(p + 2) << 16;
}

#ifndef TESSARIN_PLAYER_NO_LZ4
/* Short copies are most of an LZ4 block's, and a call to memcpy costs more than they do. */
static inline void tessarin_copy(uint8_t* to, const uint8_t* from, uint32_t count) {
  if (count > 16) {
    memcpy(to, from, count);
    return;
  }
  while (count--) *to++ = *from++;
}

/* Adds the bytes that extend an LZ4 length of 15 to *count; 0 when the data ends first. */
static inline const uint8_t* tessarin_lz4_length(const uint8_t* in, const uint8_t* end,
                                                 uint32_t* count, uint32_t most) {
  uint32_t more;
  if (*count != 15) return in;
  do {
    if (in == end) return 0;
    more = *in++;
    *count += more;
  } while (more == 255 && *count <= most);
  return in;
}

/* One LZ4 block into exactly dst[0 .. length). */
static inline int tessarin_lz4(const uint8_t* in, const uint8_t* end, uint8_t* dst,
                               uint32_t length) {
  uint32_t out = 0;
  for (;;) {
    uint32_t token, count, distance;
    uint8_t* to;
    const uint8_t* from;
    if (in == end) return TESSARIN_E_CORRUPT;
    token = *in++;
    count = token >> 4;
    /* Most sequences are short and far from both ends: at most 14 literals and an 18-byte match
     * within 32 bytes of both, moved 16 bytes at a time. What a move writes beyond its count is
     * rewritten by what follows, and never leaves the block. */
    if (count < 15 && (token & 15) < 15 && (uint32_t)(end - in) >= 32 && length - out >= 32) {
      memcpy(dst + out, in, 16);
      in += count;
      out += count;
      distance = tessarin_u16(in);
      in += 2;
      count = (token & 15) + 4;
      if (distance < 16 || distance > out) goto match;
      memcpy(dst + out, dst + out - distance, 16);
      if (count > 16) memcpy(dst + out + 16, dst + out + 16 - distance, 2);
      out += count;
      continue;
    }
    in = tessarin_lz4_length(in, end, &count, length);
    if (!in || count > length - out || count > (uint32_t)(end - in)) return TESSARIN_E_CORRUPT;
    tessarin_copy(dst + out, in, count);
    in += count;
    out += count;
    if (in == end) return out == length ? 0 : TESSARIN_E_CORRUPT;
    if (end - in < 2) return TESSARIN_E_CORRUPT;
    distance = tessarin_u16(in);
    in += 2;
    count = token & 15;
    in = tessarin_lz4_length(in, end, &count, length);
    if (!in || (count += 4) > length - out) return TESSARIN_E_CORRUPT;
  match:
    if (distance == 0 || distance > out) return TESSARIN_E_CORRUPT;
    /* An overlapping match repeats its first `distance` bytes: copy what is already there,
     * doubling, so no copy overlaps its source. */
    to = dst + out;
    from = to - distance;
    out += count;
    while (count != 0) {
      uint32_t chunk = (uint32_t)(to - from);
      if (chunk > count) chunk = count;
      tessarin_copy(to, from, chunk);
      to += chunk;
      count -= chunk;
    }
  }
}
#endif

/* Index i of indices packed at `bits` (1, 2, 4 or 8) from p. */
static inline uint32_t tessarin_index(const uint8_t* p, uint32_t i, uint32_t bits) {
  uint32_t bit = i * bits;
  return (uint32_t)(p[bit >> 3] >> (bit & 7)) & ((1u << bits) - 1u);
}

/* Bytes of n indices at `bits`, without overflowing for any n below 2^32. */
static inline uint32_t tessarin_packed(uint32_t n, uint32_t bits) {
  return (n >> 3) * bits + (((n & 7) * bits + 7) >> 3);
}

#ifndef TESSARIN_PLAYER_NO_OPS
/* Reads an op's count: the 6 bits of its byte, then the bytes that extend it. */
static inline const uint8_t* tessarin_count(const uint8_t* in, const uint8_t* end, uint32_t* count,
                                            uint32_t left) {
  uint32_t n = *in++ & 63u, more;
  if (n == 63) {
    do {
      if (in == end) return 0;
      more = *in++;
      n += more;
    } while (more == 255 && n < left);
  }
  *count = n + 1;
  return *count <= left ? in : 0;
}

static inline int tessarin_ops(const uint8_t* in, const uint8_t* end, uint16_t* pixels, uint32_t n,
                               const uint8_t* palette, uint32_t colours, uint32_t bits,
                               uint32_t alone) {
  uint32_t at = 0, count, i, value;
  while (in != end) {
    uint32_t kind = *in >> 6;
    in = tessarin_count(in, end, &count, n - at);
    if (!in) return TESSARIN_E_CORRUPT;
    if (kind == 0) {
      if (alone) return TESSARIN_E_CORRUPT; /* a frame that stands alone skips nothing */
      at += count;
    } else if (kind == 1 && !bits) {
      if (count > (uint32_t)(end - in) / 2) return TESSARIN_E_CORRUPT;
      if (tessarin_little_endian())
        memcpy(pixels + at, in, 2 * count);
      else
        for (i = 0; i < count; ++i) pixels[at + i] = (uint16_t)tessarin_u16(in + 2 * i);
      in += 2 * count;
      at += count;
    } else if (kind == 1) {
      uint32_t bytes = tessarin_packed(count, bits);
      if (bytes > (uint32_t)(end - in)) return TESSARIN_E_CORRUPT;
      for (i = 0; i < count; ++i) {
        value = tessarin_index(in, i, bits);
        if (value >= colours) return TESSARIN_E_CORRUPT;
        pixels[at++] = (uint16_t)tessarin_u16(palette + 2 * value);
      }
      in += bytes;
    } else if (kind == 2) {
      if ((uint32_t)(end - in) < (bits ? 1u : 2u)) return TESSARIN_E_CORRUPT;
      if (bits) {
        if (*in >= colours) return TESSARIN_E_CORRUPT;
        value = tessarin_u16(palette + 2 * *in++);
      } else {
        value = tessarin_u16(in);
        in += 2;
      }
      for (i = 0; i < count; ++i) pixels[at++] = (uint16_t)value;
    } else {
      uint32_t distance = 0, shift = 0, more;
      do {
        if (in == end || shift > 21) return TESSARIN_E_CORRUPT;
        more = *in++;
        distance |= (more & 127u) << shift;
        shift += 7;
      } while (more & 128u);
      if (distance == 0 || distance > at) return TESSARIN_E_CORRUPT;
      /* No copy may write past its count: a SKIP further on keeps what the buffer holds. */
      if (distance >= count && count > 8) {
        memcpy(pixels + at, pixels + at - distance, 2 * count);
        at += count;
      } else {
        for (i = 0; i < count; ++i, ++at) pixels[at] = pixels[at - distance];
      }
    }
  }
  return at == n ? 0 : TESSARIN_E_CORRUPT;
}
#endif

static inline int tessarin_frame(const uint8_t* data, uint32_t size, unsigned frame,
                                 uint32_t* start, uint32_t* stop) {
  uint32_t frames, table;
  if (size < 20 || data[0] != 'T' || data[1] != 'S' || data[2] != 'N' || data[3] != 'A' ||
      data[4] != 1 || tessarin_u16(data + 6) > 256)
    return TESSARIN_E_DATA;
  frames = tessarin_u32(data + 12);
  table = 16 + 2 * tessarin_u16(data + 6);
  if (size < table || frames >= (size - table) / 4) return TESSARIN_E_DATA;
  if (frame >= frames) return TESSARIN_E_FRAME;
  *start = tessarin_u32(data + table + 4 * frame);
  *stop = tessarin_u32(data + table + 4 * frame + 4);
  if (*start >= *stop || *stop > size) return TESSARIN_E_CORRUPT;
  return 0;
}

/* 1 when the frame stands alone, 0 when it needs the frame before, or a negative error. */
static inline int tessarin_is_key(const uint8_t* data, uint32_t size, unsigned frame) {
  uint32_t start, stop;
  int status = tessarin_frame(data, size, frame, &start, &stop);
  return status < 0 ? status : data[start] >> 7;
}

static inline int tessarin_play(const uint8_t* data, uint32_t size, unsigned frame,
                                uint16_t* pixels, uint32_t capacity_words) {
  uint32_t start, stop, n, bits, colours;
  const uint8_t *in, *end;
  int status = tessarin_frame(data, size, frame, &start, &stop);
  if (status < 0) return status;
  n = tessarin_u16(data + 8) * tessarin_u16(data + 10);
  if (n == 0 || n > 0x3FFFFFFFu) return TESSARIN_E_DATA; /* no panel's frame is 2 GiB */
  if (n > capacity_words) return TESSARIN_E_BUFFER;
  bits = data[5];
  colours = tessarin_u16(data + 6);
  if (bits > 8 || (bits & (bits - 1)) || (bits && colours == 0)) return TESSARIN_E_DATA;
  in = data + start + 1;
  end = data + stop;
  switch (data[start] & 127) {
#ifndef TESSARIN_PLAYER_NO_LZ4
    case 1: {
      uint32_t i;
      status = tessarin_lz4(in, end, (uint8_t*)pixels, 2 * n);
      if (status == 0 && !tessarin_little_endian())
        for (i = 0; i < n; ++i) pixels[i] = (uint16_t)(pixels[i] << 8 | pixels[i] >> 8);
      return status;
    }
    case 2: {
      /* The indices go to the buffer's end and spread forward: pixel i's two bytes never reach
       * an index still to be read. */
      uint32_t bytes = tessarin_packed(n, bits), i, value;
      const uint8_t* packed = (const uint8_t*)pixels + (2 * n - bytes);
      if (!bits) return TESSARIN_E_CORRUPT;
      status = tessarin_lz4(in, end, (uint8_t*)pixels + (2 * n - bytes), bytes);
      for (i = 0; status == 0 && i < n; ++i) {
        value = tessarin_index(packed, i, bits);
        if (value >= colours) return TESSARIN_E_CORRUPT;
        pixels[i] = (uint16_t)tessarin_u16(data + 16 + 2 * value);
      }
      return status;
    }
#endif
#ifndef TESSARIN_PLAYER_NO_OPS
    case 3:
      return tessarin_ops(in, end, pixels, n, data + 16, colours, bits, data[start] >> 7);
#endif
    default:
      return TESSARIN_E_ENCODING;
  }
}

#endif /* TESSARIN_PLAYER_CORE */
