/*
 * Packs a frame's pixels into ops in one greedy pass: at each position OpsFrame measures how far a
 * skip, a run and a copy would reach and takes the one that saves the most bits against plain
 * literals. Pixels that no op pays for gather in OpsWriter, which writes them as one literal ahead
 * of the next op, so a last Flush must follow the loop. MatchFinder learns positions after they
 * are coded, so its copies start earlier in the frame. The byte-counting helpers must agree with
 * what the writer emits, or the choices rest on wrong costs.
 */
#include "engine/output/FrameOps.h"

#include <algorithm>

namespace tessarin {

namespace {

enum Kind : unsigned { kSkip = 0, kLiteral = 1, kRun = 2, kCopy = 3 };

constexpr int kHashBits = 16;
// Candidates tried per position, and a match long enough to stop looking: the encoder's time
// against a percent or two of size.
constexpr int kChainDepth = 8;
constexpr std::size_t kGoodMatch = 256;
constexpr std::size_t kMaxDistance = (std::size_t{1} << 28) - 1;

// Needs three readable words at w. Different words may share a hash; Find compares the words
// themselves, so a clash costs time, not correctness.
std::uint32_t HashAt(const std::uint16_t* w) {
  const std::uint32_t v = (std::uint32_t{w[0]} << 16 | w[1]) ^ (std::uint32_t{w[2]} * 0x9E37u);
  return (v * 2654435761u) >> (32 - kHashBits);
}

std::size_t VarintBytes(std::size_t value) {
  std::size_t bytes = 1;
  while (value >>= 7) ++bytes;
  return bytes;
}

// Mirrors Token: a count of 63 takes 1 byte, 64 takes 2 and 319 takes 3.
std::size_t CountBytes(std::size_t count) { return count <= 63 ? 1 : 2 + (count - 64) / 255; }

class OpsWriter {
 public:
  OpsWriter(std::vector<std::uint8_t>& out, const std::uint16_t* words, const OpsAlphabet& a)
      : m_out(out), m_words(words), m_alphabet(a) {}

  void Literal(std::size_t at) {
    if (m_literals == 0) m_literalStart = at;
    ++m_literals;
  }
  bool LiteralPending() const { return m_literals != 0; }

  // Pending literals go out first, since they cover the pixels before `at`. A copy's distance
  // follows the token in groups of seven bits, low group first: 300 becomes 0xAC, 0x02.
  void Op(Kind kind, std::size_t at, std::size_t count, std::size_t distance) {
    Flush();
    Token(kind, count);
    if (kind == kRun) Value(m_words[at]);
    if (kind == kCopy) {
      for (; distance >= 128; distance >>= 7)
        m_out.push_back(static_cast<std::uint8_t>(distance | 128));
      m_out.push_back(static_cast<std::uint8_t>(distance));
    }
  }

  // Packed indices start on a fresh byte and zero bits pad their last one, whereas a run's value
  // takes a whole byte at any index width.
  void Flush() {
    if (m_literals == 0) return;
    Token(kLiteral, m_literals);
    if (m_alphabet.bits) {
      const std::vector<std::uint8_t> packed =
          PackIndices(m_words + m_literalStart, m_literals, *m_alphabet.indexOf, m_alphabet.bits);
      m_out.insert(m_out.end(), packed.begin(), packed.end());
    } else {
      for (std::size_t i = 0; i < m_literals; ++i) Value(m_words[m_literalStart + i]);
    }
    m_literals = 0;
  }

 private:
  // The count is stored less one, so it must be at least 1 or the subtraction wraps. A count of
  // 400 leaves 399: 63 in the token, then 255 and 81. A byte below 255 ends the list, so a
  // remainder of exactly 255 is followed by a 0.
  void Token(Kind kind, std::size_t count) {
    std::size_t n = count - 1;
    m_out.push_back(static_cast<std::uint8_t>(kind << 6 | std::min<std::size_t>(n, 63)));
    if (n < 63) return;
    for (n -= 63; n >= 255; n -= 255) m_out.push_back(255);
    m_out.push_back(static_cast<std::uint8_t>(n));
  }

  void Value(std::uint16_t word) {
    if (m_alphabet.bits) {
      m_out.push_back((*m_alphabet.indexOf)[word]);
    } else {
      m_out.push_back(static_cast<std::uint8_t>(word));
      m_out.push_back(static_cast<std::uint8_t>(word >> 8));
    }
  }

  std::vector<std::uint8_t>& m_out;
  const std::uint16_t* m_words;
  const OpsAlphabet& m_alphabet;
  std::size_t m_literalStart = 0;
  std::size_t m_literals = 0;
};

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;
};

// Earlier positions of the frame by the hash of three words, newest first.
class MatchFinder {
 public:
  MatchFinder(const std::uint16_t* words, std::size_t count)
      : m_words(words),
        m_count(count),
        m_head(std::size_t{1} << kHashBits, -1),
        m_chain(count, -1) {}

  void Insert(std::size_t at) {
    if (at + 2 >= m_count) return;
    const std::uint32_t h = HashAt(m_words + at);
    m_chain[at] = m_head[h];
    m_head[h] = static_cast<std::int64_t>(at);
  }

  // Call this before Insert(at), or the position would match itself at distance 0. A match may run
  // on past `at` into pixels it produces itself, as a two-word pattern repeated from distance 2
  // does. Candidates come newest first, so the first one too far away ends the search and a tie
  // keeps the nearer.
  Match Find(std::size_t at) const {
    Match best;
    if (at + 2 >= m_count) return best;
    const std::size_t most = m_count - at;
    std::int64_t candidate = m_head[HashAt(m_words + at)];
    for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
      const auto from = static_cast<std::size_t>(candidate);
      if (at - from > kMaxDistance) break;
      std::size_t length = 0;
      while (length < most && m_words[from + length] == m_words[at + length]) ++length;
      if (length > best.length) best = {length, at - from};
      if (length >= kGoodMatch) break;
      candidate = m_chain[from];
    }
    return best;
  }

 private:
  const std::uint16_t* m_words;
  std::size_t m_count;
  std::vector<std::int64_t> m_head;
  std::vector<std::int64_t> m_chain;
};

}  // namespace

std::vector<std::uint8_t> PackIndices(const std::uint16_t* words, std::size_t count,
                                      const std::vector<std::uint8_t>& indexOf, unsigned bits) {
  // Bits must divide 8 and the indices must fit in them, so that none crosses a byte: 1, 2, 3 at
  // two bits give 1 + 8 + 48 = 0x39.
  std::vector<std::uint8_t> packed((count * bits + 7) / 8, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t bit = i * bits;
    packed[bit >> 3] |= static_cast<std::uint8_t>(indexOf[words[i]] << (bit & 7));
  }
  return packed;
}

std::vector<std::uint8_t> OpsFrame(const std::uint16_t* words, const std::uint16_t* before,
                                   std::size_t count, int width, const OpsAlphabet& alphabet,
                                   std::uint8_t tag) {
  std::vector<std::uint8_t> out{tag};
  OpsWriter writer(out, words, alphabet);
  MatchFinder finder(words, count);
  // What a pixel costs as a literal, in eighths of a byte; every op is weighed against that.
  const std::size_t literalBits = alphabet.bits ? alphabet.bits : 16;
  const std::size_t valueBytes = alphabet.bits ? 1 : 2;
  bool skipped = false;
  for (std::size_t at = 0; at < count;) {
    std::size_t skip = 0, run = 1;
    if (before)
      while (at + skip < count && words[at + skip] == before[at + skip]) ++skip;
    while (at + run < count && words[at + run] == words[at]) ++run;
    Match match;
    if (skip < kGoodMatch && run < kGoodMatch) match = finder.Find(at);
    // The row above is the likeliest match of all, and the hash misses it where rows differ
    // in their first words.
    const auto row = static_cast<std::size_t>(width);
    if (at >= row && match.length < kGoodMatch) {
      std::size_t length = 0;
      while (at + length < count && words[at + length] == words[at + length - row]) ++length;
      if (length > match.length) match = {length, row};
    }
    // Bits saved against literals. With 16-bit words a run of 3 saves 48 - 24 = 24; a run of 2
    // saves 8, which does not exceed the 8 needed while a literal is pending, so its first pixel
    // joins that literal.
    auto gain = [&](std::size_t length, std::size_t payload) {
      return static_cast<long long>(length * literalBits) -
             static_cast<long long>(8 * (CountBytes(length) + payload));
    };
    const long long skipGain = skip ? gain(skip, 0) : 0;
    const long long runGain = run > 1 ? gain(run, valueBytes) : 0;
    const long long copyGain = match.length ? gain(match.length, VarintBytes(match.distance)) : 0;
    const long long best = std::max({skipGain, runGain, copyGain});
    // Breaking a literal costs the next literal's token.
    const long long needed = writer.LiteralPending() ? 8 : 0;
    std::size_t length = 1;
    if (best <= needed) {
      writer.Literal(at);
    } else if (best == skipGain) {
      writer.Op(kSkip, at, length = skip, 0);
      skipped = true;
    } else if (best == runGain) {
      writer.Op(kRun, at, length = run, 0);
    } else {
      writer.Op(kCopy, at, length = match.length, match.distance);
    }
    // Positions inside an op are indexed too, so later copies can start there.
    for (std::size_t end = at + length; at < end; ++at) finder.Insert(at);
  }
  writer.Flush();
  // Without `before` no skip can occur, so such a frame gets the bit.
  if (!skipped) out[0] |= 0x80;
  return out;
}

}  // namespace tessarin
