/*
 * Checks how NameFiltersFromFilter turns one string of description and pattern pairs, divided by
 * '|' and ended by an empty field, into a list of Qt name filters.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/widgets/FileFilter.h"

namespace tessarin {
namespace {

struct FilterCase {
  const char* name;
  const char* filter;
  QStringList expected;
};

class FileFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FileFilterTest, BecomesQtNameFilters) {
  EXPECT_EQ(NameFiltersFromFilter(QString::fromUtf8(GetParam().filter)), GetParam().expected);
}

// The patterns come from the second field, with spaces for semicolons. A list already in the
// description is not doubled: "All (*.*)" stays as it is, while "Text" becomes "Text (*.txt)".
INSTANTIATE_TEST_SUITE_P(
    Filters, FileFilterTest,
    ::testing::Values(
        FilterCase{"PicturesWithTheirPatternsInTheDescription",
                   "Picture File(*.jpg;*.bmp;*.png;*.gif)|*.jpg;*.bmp;*.png;*.gif||",
                   {QStringLiteral("Picture File (*.jpg *.bmp *.png *.gif)")}},
        FilterCase{"TwoPairs",
                   "Text|*.txt|All (*.*)|*.*||",
                   {QStringLiteral("Text (*.txt)"), QStringLiteral("All (*.*)")}},
        // Nothing after the terminating empty field counts; a pair without patterns neither.
        FilterCase{
            "EndsAtTheEmptyField", "Logs|*.log||Later|*.x|", {QStringLiteral("Logs (*.log)")}},
        FilterCase{"PairWithoutPatterns", "Empty||", {}}, FilterCase{"Nothing", "", {}}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace tessarin
