// Every seed and every file the fuzzers found, through the fuzzers' own entry points: what
// once crashed or was mishandled stays fixed.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

#include "fuzz/entries/FuzzEntries.h"
#include "tests/support/TestSupport.h"

namespace tessarin::testing {
namespace {

using Entry = std::string (*)(const std::uint8_t*, std::size_t);

// The name serves three ends: the folder below corpus and regressions, the test's suffix and the
// text in failure messages.
struct Target {
  const char* name;
  Entry entry;
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

class ReplayFuzzFiles : public ::testing::TestWithParam<Target> {};

TEST_P(ReplayFuzzFiles, SeedsAndRegressionsAreHandledSoundly) {
  int replayed = 0;
  // Both folders feed one counter, so a target without regressions still passes as long as it has
  // seeds.
  for (const char* folder : {"corpus", "regressions"}) {
    const QString dir = QStringLiteral(TESSARIN_FUZZ_DIR "/%1/%2")
                            .arg(QLatin1String(folder), QLatin1String(GetParam().name));
    QDirIterator files(dir, QDir::Files);
    while (files.hasNext()) {
      const QString path = files.next();
      const QByteArray bytes = ReadWholeFile(path);
      // Names the file in a failure message; the trace ends with each turn of the loop.
      SCOPED_TRACE(path.toStdString());
      // An entry point answers with an empty string when it has no complaint. EXPECT rather than
      // ASSERT lets the remaining files run after a failure.
      EXPECT_EQ(GetParam().entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                 static_cast<std::size_t>(bytes.size())),
                "");
      ++replayed;
    }
  }
  // Without this, a wrong or empty folder would replay nothing and pass.
  EXPECT_GT(replayed, 0) << "no seeds for " << GetParam().name;
}

const Target kTargets[] = {
    {"emit_frame_bmp", fuzzing::EmitFrameBmpOnce},
    {"run_conversion", fuzzing::RunConversionOnce},
    {"play_blob", fuzzing::PlayBlobOnce},
#ifdef TESSARIN_HAVE_PREVIEW
    {"preview_load", fuzzing::PreviewLoadOnce},
#endif
};

std::string TargetName(const ::testing::TestParamInfo<Target>& target) { return target.param.name; }

INSTANTIATE_TEST_SUITE_P(Targets, ReplayFuzzFiles, ::testing::ValuesIn(kTargets), TargetName);

}  // namespace
}  // namespace tessarin::testing
