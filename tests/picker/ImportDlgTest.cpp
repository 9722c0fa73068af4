#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

#include "engine/decode/DecoderCache.h"
#include "engine/imaging/Imaging.h"
#include "engine/imaging/PreviewDecode.h"
#include "picker/ImageImportDlg.h"
#include "picker/ImagePreviewStatic.h"
#include "platform/widgets/DialogTemplate.h"
#include "res/Resources.h"
#include "tests/picker/PickerFixtures.h"
#include "tests/support/TestSupport.h"

namespace tessarin {
namespace {

const QString kFilter = QStringLiteral(
    "Picture File(*.jpg;*.jpeg;*.jpe;*.bmp;*.png;*.gif;*.webp;*.apng)|"
    "*.jpg;*.jpeg;*.jpe;*.bmp;*.png;*.gif;*.webp;*.apng|All files(*)|*||");
// The quotes in this name make Qt's parse of the file-name edit name the file "b" instead.
const QString kQuoted = QStringLiteral("q\"b\"q.png");

QImage Solid(QColor colour) {
  QImage image(24, 24, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Rows of a picture of a label that hold any of its text.
int InkRows(const QImage& picture) {
  const QRgb background = picture.pixel(picture.width() - 1, 0);
  int rows = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (picture.pixel(x, y) != background) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

class ImportDlgTest : public ::testing::Test {
 public:
  static constexpr int kListed = 10;  // what the filter shows of the folder below

  static void SetUpTestSuite() { testing::UseTestFont(); }

  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    const QDir dir(m_dir.path());
    ASSERT_TRUE(testing::SavePicture(Solid(Qt::red), dir.filePath("red.png"), "PNG"));
    ASSERT_TRUE(testing::SavePicture(Solid(Qt::blue), dir.filePath("blue.bmp"), "BMP"));
    ASSERT_TRUE(testing::SavePicture(testing::Quadrants(40), dir.filePath("PHOTO.JPG"), "JPEG"));
    ASSERT_TRUE(testing::SavePicture(Solid(Qt::green), dir.filePath("scan.jpeg"), "JPEG"));
    ASSERT_TRUE(testing::SavePicture(Solid(Qt::magenta), dir.filePath("old.JPE"), "JPEG"));
    ASSERT_TRUE(testing::SavePicture(Solid(Qt::yellow), dir.filePath(kQuoted), "PNG"));
    ASSERT_TRUE(testing::SavePicture(Solid(Qt::darkRed), dir.filePath("clip.webp"), "WEBP"));
    ASSERT_TRUE(testing::SavePicture(Solid(Qt::darkBlue), dir.filePath("anim.apng"), "PNG"));
    ASSERT_TRUE(testing::WriteWholeFile(dir.filePath("broken.gif"), "no picture in here"));
    ASSERT_TRUE(testing::WriteWholeFile(dir.filePath("notes.txt"), "filtered out"));
    ASSERT_TRUE(testing::WriteWholeFile(dir.filePath("b"), "named by the quotes"));
    ASSERT_TRUE(dir.mkdir("sub"));
    ASSERT_TRUE(testing::SavePicture(Solid(Qt::cyan), dir.filePath("sub/inner.png"), "PNG"));
    m_dlg = std::make_unique<CImageImportDlg>(kFilter);
    m_dlg->setDirectory(m_dir.path());
  }

  QString Path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

  QAbstractItemView* View() const {
    auto* tree = m_dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (tree != nullptr && tree->isVisible()) return tree;
    return m_dlg->findChild<QListView*>(QStringLiteral("listView"));
  }
  QStringList Listed() const {
    QStringList names;
    const QAbstractItemModel* model = View()->model();
    for (int row = 0; row < model->rowCount(View()->rootIndex()); ++row) {
      names.append(model->index(row, 0, View()->rootIndex()).data().toString());
    }
    names.sort(Qt::CaseInsensitive);
    return names;
  }
  bool WaitForRows(int rows) const {
    return QTest::qWaitFor([&] { return View()->model()->rowCount(View()->rootIndex()) == rows; });
  }
  // Shows the dialog and waits for the folder to be listed.
  void Open() {
    m_dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
    ASSERT_TRUE(WaitForRows(kListed));
  }
  QModelIndex Item(const QString& name) const {
    const auto* model = qobject_cast<QFileSystemModel*>(View()->model());
    return model->index(QDir(m_dlg->directory()).filePath(name));
  }
  void Click(const QString& name, Qt::KeyboardModifiers modifiers = {}) {
    const QRect rect = View()->visualRect(Item(name));
    ASSERT_TRUE(rect.isValid()) << name.toStdString();
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, modifiers, rect.center());
  }
  QString Label() const { return m_dlg->FileNameLabel()->text(); }
  CImagePreviewStatic* Preview() const { return m_dlg->PreviewControl(); }
  QCheckBox* Check() const { return m_dlg->PreviewCheck(); }
  // Inside the top left quadrant of the picture shown, away from any edge.
  QColor PaneSample() const {
    const QImage shown = Preview()->grab(Preview()->contentsRect()).toImage();
    return shown.pixelColor(shown.width() / 4, shown.height() / 4);
  }
  void ExpectEmptyPane() const {
    ASSERT_TRUE(testing::PreviewSettled(Preview()));
    EXPECT_EQ(Label(), QString());
    EXPECT_EQ(Preview()->Bitmap(), nullptr);
    EXPECT_FALSE(Check()->isChecked());
    EXPECT_EQ(PaneSample(), Preview()->palette().color(QPalette::Window));
  }
  void ExpectShowing(const QString& name, QColor sample) const {
    ASSERT_TRUE(testing::PreviewSettled(Preview()));
    EXPECT_EQ(Label(), name);
    ASSERT_NE(Preview()->Bitmap(), nullptr) << name.toStdString();
    EXPECT_EQ(Preview()->File(), QDir(m_dlg->directory()).filePath(name));
    const QColor shown = PaneSample();
    EXPECT_NEAR(shown.red(), sample.red(), 8);
    EXPECT_NEAR(shown.green(), sample.green(), 8);
    EXPECT_NEAR(shown.blue(), sample.blue(), 8);
  }

  QTemporaryDir m_dir;
  std::unique_ptr<CImageImportDlg> m_dlg;
};

TEST_F(ImportDlgTest, OpensWithEmptyPaneBesideTheStandardControls) {
  Open();
  ExpectEmptyPane();
  const DialogTemplate* child = FindDialogTemplate(IDD_IMPORT_TEMPLATE);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(Check()->text(), testing::FindControl(*child, IDC_CHECK_PREVIEW)->text);

  // Template geometry, in dialog units of the template's font. The pane holds what lies right
  // of the stc32 area, moved left by that area's right edge.
  const QSize units = DialogBaseUnits(DialogFont(*child));
  const DialogControl* area = testing::FindControl(*child, stc32);
  ASSERT_NE(area, nullptr);
  const int left = area->x + area->cx;
  const auto inPane = [&](int id) {
    return MapDialogRect(
        testing::DialogUnitsRect(*testing::FindControl(*child, id)).translated(-left, 0), units);
  };
  EXPECT_EQ(m_dlg->ChildTemplate()->size(),
            MapDialogRect({0, 0, child->cx - left, child->cy}, units).size());
  EXPECT_EQ(Preview()->geometry(), inPane(IDC_STATIC_PREVIEW));
  // The label ends where the template's does, tall enough for a line of any script.
  const QRect label = inPane(IDC_STATIC_FILENAME);
  EXPECT_EQ(m_dlg->FileNameLabel()->geometry().bottomLeft(), label.bottomLeft());
  EXPECT_EQ(m_dlg->FileNameLabel()->width(), label.width());
  EXPECT_GE(m_dlg->FileNameLabel()->height(), label.height());
  EXPECT_EQ(Check()->geometry(), inPane(IDC_CHECK_PREVIEW));

  const auto* edit = m_dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const auto* splitter = m_dlg->findChild<QSplitter*>(QStringLiteral("splitter"));
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(splitter, nullptr);
  const int paneLeft = m_dlg->ChildTemplate()->geometry().left();
  EXPECT_GT(paneLeft, splitter->geometry().right());
  EXPECT_GT(paneLeft, edit->mapTo(m_dlg.get(), QPoint(edit->width(), 0)).x());
  EXPECT_LE(m_dlg->ChildTemplate()->geometry().top(), splitter->geometry().top());
}

// Qt's own widgets of the file dialog, found by their object names: the picker watches the
// list view's selection model (which the detail view shares) and reads the file-name edit; the
// tests drive the button box and the views. A Qt that names them otherwise fails here.
struct QtWidgetCase {
  const char* objectName;
  const QMetaObject* type;
};

void PrintTo(const QtWidgetCase& c, std::ostream* os) { *os << c.objectName; }

class QtWidgetTest : public ImportDlgTest, public ::testing::WithParamInterface<QtWidgetCase> {};

TEST_P(QtWidgetTest, IsFoundByItsName) {
  const QString name = QLatin1String(GetParam().objectName);
  const QWidget* widget = m_dlg->findChild<QWidget*>(name);
  ASSERT_NE(widget, nullptr) << "no widget named " << GetParam().objectName;
  EXPECT_TRUE(widget->inherits(GetParam().type->className())) << widget->metaObject()->className();
}

INSTANTIATE_TEST_SUITE_P(
    Names, QtWidgetTest,
    ::testing::Values(QtWidgetCase{"listView", &QListView::staticMetaObject},
                      QtWidgetCase{"treeView", &QTreeView::staticMetaObject},
                      QtWidgetCase{"fileNameEdit", &QLineEdit::staticMetaObject},
                      QtWidgetCase{"buttonBox", &QDialogButtonBox::staticMetaObject},
                      QtWidgetCase{"splitter", &QSplitter::staticMetaObject}),
    [](const auto& c) { return std::string(c.param.objectName); });

TEST_F(ImportDlgTest, BothViewsShareOneSelection) {
  const auto* list = m_dlg->findChild<QListView*>(QStringLiteral("listView"));
  const auto* tree = m_dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(list->selectionModel(), tree->selectionModel());
  Open();
  EXPECT_EQ(list->selectionModel(), tree->selectionModel());
}

// *.jpg matches a camera's upper-case PHOTO.JPG; what the filter does not name stays out, until
// "All files" is chosen. WebP and APNG files are pictures too, and show in the pane.
TEST_F(ImportDlgTest, FilterMatchesExtensionsInAnyCase) {
  Open();
  EXPECT_EQ(Listed().join(QLatin1Char('|')).toStdString(),
            QStringList({"anim.apng", "blue.bmp", "broken.gif", "clip.webp", "old.JPE", "PHOTO.JPG",
                         kQuoted, "red.png", "scan.jpeg", "sub"})
                .join(QLatin1Char('|'))
                .toStdString());
  Click("clip.webp");
  ExpectShowing("clip.webp", Qt::darkRed);
  Click("anim.apng");
  ExpectShowing("anim.apng", Qt::darkBlue);

  ASSERT_EQ(m_dlg->nameFilters().size(), 2);
  EXPECT_EQ(m_dlg->nameFilters().back(), QStringLiteral("All files (*)"));
  m_dlg->selectNameFilter(m_dlg->nameFilters().back());
  ASSERT_TRUE(WaitForRows(kListed + 2));
  EXPECT_TRUE(Listed().contains(QStringLiteral("notes.txt")));
}

TEST_F(ImportDlgTest, SelectionDrivesThePreview) {
  Open();
  Click("red.png");
  ExpectShowing("red.png", Qt::red);
  Click("PHOTO.JPG");
  ExpectShowing("PHOTO.JPG", Qt::red);

  const QString shot = testing::TestOutputDir() + QStringLiteral("/import_dialog.png");
  EXPECT_TRUE(m_dlg->grab().save(shot));

  // The arrow keys move the current item, and the preview follows: away and back.
  const QModelIndex current = View()->currentIndex();
  const bool down = current.sibling(current.row() + 1, 0).isValid();
  const QModelIndex neighbour = current.sibling(current.row() + (down ? 1 : -1), 0);
  QTest::keyClick(View(), down ? Qt::Key_Down : Qt::Key_Up);
  EXPECT_EQ(Label(), neighbour.data().toString());
  QTest::keyClick(View(), down ? Qt::Key_Up : Qt::Key_Down);
  ExpectShowing("PHOTO.JPG", Qt::red);

  Click("broken.gif");
  ASSERT_TRUE(testing::PreviewSettled(Preview()));
  EXPECT_EQ(Label(), QStringLiteral("broken.gif"));
  EXPECT_EQ(Preview()->Bitmap(), nullptr);
  Click("sub");
  EXPECT_EQ(Label(), QStringLiteral("sub"));
  EXPECT_EQ(Preview()->Bitmap(), nullptr);
}

// An item that loses its selection while staying current is previewed too.
TEST_F(ImportDlgTest, SelectionChangesWithoutNewCurrentItem) {
  Open();
  Click("red.png");
  Click("blue.bmp", Qt::ControlModifier);
  ExpectShowing("blue.bmp", Qt::blue);
  m_dlg->PreviewFile(QString());
  ASSERT_EQ(Label(), QString());
  QTest::keyClick(View(), Qt::Key_Space, Qt::ControlModifier);
  ASSERT_FALSE(View()->selectionModel()->isSelected(Item("blue.bmp")));
  ExpectShowing("blue.bmp", Qt::blue);

  // Selecting everything at once concerns no single item.
  QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_TRUE(View()->selectionModel()->isSelected(Item("PHOTO.JPG")));
  ExpectEmptyPane();
}

TEST_F(ImportDlgTest, CheckBoxTogglesAndKeepsThePictureUntilALoadFails) {
  Open();
  Click("red.png");
  for (bool checked : {true, false, true}) {
    QTest::mouseClick(Check(), Qt::LeftButton);
    EXPECT_EQ(Check()->isChecked(), checked);
    ExpectShowing("red.png", Qt::red);
  }
  Click("broken.gif");
  ASSERT_TRUE(testing::PreviewSettled(Preview()));
  EXPECT_FALSE(Check()->isChecked());
  EXPECT_EQ(Label(), QStringLiteral("broken.gif"));
  EXPECT_EQ(Preview()->Bitmap(), nullptr);
}

TEST_F(ImportDlgTest, EnteringAFolderEmptiesThePane) {
  Open();
  Click("red.png");
  QTest::mouseClick(Check(), Qt::LeftButton);
  ASSERT_TRUE(Check()->isChecked());

  Click("sub");
  QTest::keyClick(View(), Qt::Key_Return);
  ASSERT_EQ(m_dlg->directory().absolutePath(), QDir(Path("sub")).absolutePath());
  ASSERT_TRUE(m_dlg->isVisible());
  ExpectEmptyPane();

  // The selection of the new folder still reaches the pane.
  ASSERT_TRUE(WaitForRows(1));
  Click("inner.png");
  ExpectShowing("inner.png", Qt::cyan);
}

// Each way the pane loses its picture, with the check box checked over it: the screen shows the
// empty pane (the window system keeps whatever was last painted until a repaint), the control
// holds no picture, the check box is unchecked and the label names what is selected now.
struct DropCase {
  const char* name;
  std::function<void(ImportDlgTest&)> show;  // has a picture shown
  std::function<void(ImportDlgTest&)> drop;
  const char* label;
  friend void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }
};

class PaneDropTest : public ImportDlgTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(PaneDropTest, LeavesTheScreenEmpty) {
  const DropCase& c = GetParam();
  Open();
  c.show(*this);
  ASSERT_TRUE(testing::PreviewSettled(Preview()));
  ASSERT_NE(Preview()->Bitmap(), nullptr);
  QTest::mouseClick(Check(), Qt::LeftButton);
  ASSERT_TRUE(Check()->isChecked());
  ASSERT_FALSE(testing::BlankOnScreen(Preview())) << "no picture was on screen to begin with";

  c.drop(*this);
  ASSERT_TRUE(testing::PreviewSettled(Preview()));
  EXPECT_EQ(Preview()->Bitmap(), nullptr);
  EXPECT_FALSE(Check()->isChecked());
  EXPECT_EQ(Label(), QString::fromUtf8(c.label));
  EXPECT_TRUE(testing::BlankOnScreen(Preview()));
}

INSTANTIATE_TEST_SUITE_P(
    Drops, PaneDropTest,
    ::testing::Values(DropCase{"UpFromAFolder",
                               [](ImportDlgTest& f) {
                                 f.Click("sub");
                                 QTest::keyClick(f.View(), Qt::Key_Return);
                                 ASSERT_TRUE(f.WaitForRows(1));
                                 f.Click("inner.png");
                               },
                               [](ImportDlgTest& f) {
                                 auto* up = f.m_dlg->findChild<QAbstractButton*>(
                                     QStringLiteral("toParentButton"));
                                 ASSERT_NE(up, nullptr);
                                 QTest::mouseClick(up, Qt::LeftButton);
                                 ASSERT_TRUE(f.WaitForRows(ImportDlgTest::kListed));
                               },
                               ""},
                      // Clicked before the folder's watcher has seen the file go.
                      DropCase{"ShownFileDeletedThenTheCheckBoxClicked",
                               [](ImportDlgTest& f) { f.Click("red.png"); },
                               [](ImportDlgTest& f) {
                                 ASSERT_TRUE(QFile::remove(f.Path("red.png")));
                                 QTest::mouseClick(f.Check(), Qt::LeftButton);
                               },
                               "red.png"},
                      DropCase{"SeveralFilesSelected", [](ImportDlgTest& f) { f.Click("red.png"); },
                               [](ImportDlgTest& f) {
                                 QTest::keyClick(f.View(), Qt::Key_A, Qt::ControlModifier);
                               },
                               ""},
                      DropCase{"AFolderSelected", [](ImportDlgTest& f) { f.Click("red.png"); },
                               [](ImportDlgTest& f) { f.Click("sub"); }, "sub"},
                      DropCase{"NotAPicture", [](ImportDlgTest& f) { f.Click("red.png"); },
                               [](ImportDlgTest& f) { f.Click("broken.gif"); }, "broken.gif"}),
    [](const auto& c) { return std::string(c.param.name); });

// One click on a picture reaches the pane several times (its selection, its current state,
// the dialog's own notice); the file is decoded once, and a picture shown lately is not decoded
// again. Closing the dialog lets go of the pane's pictures, and no decoder of a previewed file
// is left among those kept for conversions.
TEST_F(ImportDlgTest, OneDecodePerSelectionChangeAndNothingKeptOnceClosed) {
  Open();
  const std::uint64_t before = imaging::PreviewDecodeCount();
  Click("red.png");
  ExpectShowing("red.png", Qt::red);
  EXPECT_EQ(imaging::PreviewDecodeCount() - before, 1u);
  Click("blue.bmp");
  ExpectShowing("blue.bmp", Qt::blue);
  EXPECT_EQ(imaging::PreviewDecodeCount() - before, 2u);
  Click("red.png");
  ExpectShowing("red.png", Qt::red);
  EXPECT_EQ(imaging::PreviewDecodeCount() - before, 2u);

  m_dlg->reject();
  EXPECT_EQ(Preview()->Bitmap(), nullptr);
  const std::uint64_t decoded = imaging::DecodedFrameCount();
  BitmapPtr again;
  ASSERT_EQ(GdipCreateBitmapFromFile(Path("red.png"), again), Ok);
  EXPECT_EQ(imaging::DecodedFrameCount() - decoded, 1u) << "a previewed file's decoder was kept";
}

// A Chinese name is drawn with a fallback font whose line is taller than the dialog font's;
// the label shows it whole ("玫瑰.gif", not "玫瑰.aif").
TEST_F(ImportDlgTest, LabelShowsANameInAnyScriptWhole) {
  Open();
  const QString name = QStringLiteral("玫瑰.gif");
  m_dlg->PreviewFile(name);
  QLabel* label = m_dlg->FileNameLabel();
  ASSERT_EQ(label->text(), name);
  QLabel unclipped(name);
  unclipped.setFont(label->font());
  unclipped.resize(label->width(), 4 * label->height());
  EXPECT_EQ(InkRows(label->grab().toImage()), InkRows(unclipped.grab().toImage()));
}

// A folder opened by typing its path into the name edit empties the pane like any other.
TEST_F(ImportDlgTest, TypingAFolderPathEmptiesThePane) {
  Open();
  Click("red.png");
  ExpectShowing("red.png", Qt::red);
  auto* edit = m_dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->setText(Path("sub"));
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(m_dlg->directory().absolutePath(), QDir(Path("sub")).absolutePath());
  ASSERT_TRUE(m_dlg->isVisible());
  ExpectEmptyPane();
}

// The detail view opens with its columns wide enough for the sizes, types and dates it lists,
// and the dialog wide enough for all of them.
TEST_F(ImportDlgTest, OpensWideEnoughForItsColumns) {
  ASSERT_TRUE(testing::SavePicture(testing::Quadrants(300), Path("large.png"), "PNG"));
  m_dlg->setDirectory(m_dir.path());
  m_dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get()));
  ASSERT_TRUE(WaitForRows(kListed + 1));
  auto* tree = m_dlg->findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(tree->isVisible());
  const QHeaderView* header = tree->header();
  auto* view = static_cast<QAbstractItemView*>(tree);
  for (int column = 1; column <= 3; ++column)
    EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column)) << column;
  EXPECT_LE(header->sectionViewportPosition(3) + header->sectionSize(3), tree->viewport()->width());
}

struct ChoiceCase {
  const char* name;
  std::function<void(ImportDlgTest&)> choose;
  enum Finish { kOpenButton, kReturnInNameEdit, kCancelButton } finish;
  int result;
  const char* path;  // relative to the folder; "." for the folder itself
};

class ImportChoiceTest : public ImportDlgTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ImportChoiceTest, DoModalGivesWhatWasChosen) {
  const ChoiceCase& c = GetParam();
  bool driven = false;
  QTimer::singleShot(0, m_dlg.get(), [&] {
    if (!WaitForRows(kListed)) return m_dlg->reject();
    c.choose(*this);
    if (c.finish == ChoiceCase::kReturnInNameEdit) {
      // Return accepts whatever the edit says, even where the Open button is disabled.
      QTest::keyClick(m_dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
      driven = true;
    } else {
      auto* buttons = m_dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      QPushButton* button = buttons->button(
          c.finish == ChoiceCase::kOpenButton ? QDialogButtonBox::Open : QDialogButtonBox::Cancel);
      driven = button != nullptr && button->isEnabled();
      if (driven) QTest::mouseClick(button, Qt::LeftButton);
    }
    if (m_dlg->isVisible()) m_dlg->reject();  // never leave the run hanging
  });
  const int result = m_dlg->DoModal();
  EXPECT_TRUE(driven);
  EXPECT_EQ(result, c.result);
  const QString expected = c.path == nullptr        ? QString()
                           : QString(c.path) == "." ? QDir(m_dir.path()).absolutePath()
                                                    : Path(QString::fromUtf8(c.path));
  EXPECT_EQ(m_dlg->GetPathName(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ImportChoiceTest,
    ::testing::Values(ChoiceCase{"OneFile", [](ImportDlgTest& f) { f.Click("red.png"); },
                                 ChoiceCase::kOpenButton, IDOK, "red.png"},
                      ChoiceCase{"SeveralFilesGiveTheFolder",
                                 [](ImportDlgTest& f) {
                                   f.Click("red.png");
                                   f.Click("PHOTO.JPG", Qt::ControlModifier);
                                 },
                                 ChoiceCase::kOpenButton, IDOK, "."},
                      ChoiceCase{"TypedName",
                                 [](ImportDlgTest& f) {
                                   // As typed, without the completer's popup in the way.
                                   f.m_dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                                       ->setText(QStringLiteral("blue.bmp"));
                                 },
                                 ChoiceCase::kOpenButton, IDOK, "blue.bmp"},
                      ChoiceCase{"QuotesInTheNameGiveThatFile",
                                 [](ImportDlgTest& f) { f.Click(kQuoted); },
                                 ChoiceCase::kOpenButton, IDOK, "q\"b\"q.png"},
                      // The edit keeps the name after the selection is taken back; Qt's parse of it
                      // splits at the quotes and names "b", a file never shown.
                      ChoiceCase{"DeselectedQuotedNameInTheEdit",
                                 [](ImportDlgTest& f) {
                                   f.Click(kQuoted);
                                   QTest::keyClick(f.View(), Qt::Key_Space, Qt::ControlModifier);
                                 },
                                 ChoiceCase::kReturnInNameEdit, IDOK, "q\"b\"q.png"},
                      ChoiceCase{"TypedNameOfAFileTheFilterHides",
                                 [](ImportDlgTest& f) {
                                   f.m_dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                                       ->setText(QStringLiteral("notes.txt"));
                                 },
                                 ChoiceCase::kReturnInNameEdit, IDOK, "notes.txt"},
                      ChoiceCase{"Cancel", [](ImportDlgTest& f) { f.Click("red.png"); },
                                 ChoiceCase::kCancelButton, IDCANCEL, nullptr}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace tessarin
