// The application with real widgets: start-up, the main dialog's lists, system menu and
// keyboard, whole conversions through the File button and the import dialog, the about box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

#include "app/AboutDlg.h"
#include "app/ConversionReport.h"
#include "app/TessarinApp.h"
#include "app/TessarinDlg.h"
#include "picker/ImageImportDlg.h"
#include "platform/Paths.h"
#include "platform/widgets/SurfaceWidget.h"
#include "res/Resources.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/CCompile.h"
#include "tests/support/Process.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Widgets.h"
#include "tools/GifFrames.h"

namespace tessarin {
namespace {

using testing::WhenModal;

const QString kFilter = QStringLiteral(
    "Picture File(*.jpg;*.jpeg;*.jpe;*.bmp;*.png;*.gif;*.webp;*.apng)|"
    "*.jpg;*.jpeg;*.jpe;*.bmp;*.png;*.gif;*.webp;*.apng|All files(*)|*||");
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

QComboBox* Combo(CTessarinDlg* dlg, int id) {
  return qobject_cast<QComboBox*>(dlg->GetDlgItem(id));
}
QAbstractButton* FileButton(CTessarinDlg* dlg) {
  return qobject_cast<QAbstractButton*>(dlg->GetDlgItem(IDC_BUTTON_FILE));
}
SurfaceWidget* Canvas(CTessarinDlg* dlg) {
  return dynamic_cast<SurfaceWidget*>(dlg->GetDlgItem(IDC_STATIC_CANVAS));
}

std::vector<QWidget*> FourControls(CTessarinDlg* dlg) {
  return {dlg->GetDlgItem(IDC_BUTTON_FILE), dlg->GetDlgItem(IDC_COMBO_WIDTH),
          dlg->GetDlgItem(IDC_COMBO_HEIGHT), dlg->GetDlgItem(IDC_COMBO_FORMAT)};
}

// The canvas as the screen shows it, client area only.
QImage CanvasPicture(SurfaceWidget* canvas) {
  return canvas->grab(canvas->contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Two frames of 8 x 4: red left and blue right, then the other way round.
GifPicture TwoFrameGif() {
  const auto half = [](bool swapped) {
    return FrameOf(0, 0, 8, 4, [swapped](int x, int) { return (x < 4) != swapped ? kRed : kBlue; });
  };
  return GifOf({8, 4}, {half(false), half(true)});
}

class AppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Dialog units follow the font; a fixed one keeps the geometry the same on every machine.
    testing::UseTestFont();
  }

  void SetUp() override {
    ASSERT_TRUE(m_exeDir.isValid());
    ASSERT_TRUE(m_pictures.isValid());
    ASSERT_TRUE(m_dataHome.isValid());
    theApp.m_strExeDir = m_exeDir.path() + u'/';
    theApp.m_strFilter = kFilter;
    // Where an installed program's work folder goes; never the real one of whoever runs this.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
  }

  QString WorkDir() const { return m_exeDir.path() + QStringLiteral("/work"); }
  QString DataWorkDir() const { return m_dataHome.path() + QStringLiteral("/Tessarin/work"); }
  QString TwoFramePicture() const {
    const QString picture = m_pictures.filePath(QStringLiteral("two-frames.gif"));
    return WriteGifFile(picture, TwoFrameGif()) ? picture : QString();
  }

  // Runs the main dialog modally with whileOpen acting on it; ends it afterwards unless
  // whileOpen did. The code DoModal returned.
  int RunMainDialog(std::function<void(CTessarinDlg*)> whileOpen, bool endAfter = true) {
    CTessarinDlg dlg;
    WhenModal<CTessarinDlg>([&](CTessarinDlg* open) {
      whileOpen(open);
      if (!open->isVisible()) return;
      // A step that failed half-way must not leave the modal run waiting for ever.
      EXPECT_TRUE(endAfter) << "the dialog is still open";
      open->OnSysCommand(SC_CLOSE, 0);
    });
    return dlg.DoModal();
  }

  QTemporaryDir m_exeDir;
  QTemporaryDir m_pictures;
  QTemporaryDir m_dataHome;
};

TEST(StartUp, ExeDirectoryIsThePathUpToItsLastSeparator) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("/opt/tools/conv"), QStringLiteral("/opt/tools/")},
      {QStringLiteral("/conv"), QStringLiteral("/")},
      {QStringLiteral("conv"), QString()},  // no separator: -1 + 1 characters
  };
  for (const auto& [exePath, exeDir] : cases) EXPECT_EQ(ExeDirectoryOf(exePath), exeDir);
}

// Where the work folder goes: beside the executable where it can be made and written, else
// in the user's data folder, which a whole conversion then writes to and the title names.
struct WorkFolderCase {
  const char* name;
  // Makes the executable's folder what the case is about; false when this process cannot.
  std::function<bool(const QString& exeDir)> prepare;
  bool besideTheExecutable;
  friend void PrintTo(const WorkFolderCase& c, std::ostream* os) { *os << c.name; }
};

class WorkFolder : public AppTest, public ::testing::WithParamInterface<WorkFolderCase> {};

TEST_P(WorkFolder, BesideTheExecutableOrInTheDataFolder) {
  const WorkFolderCase& c = GetParam();
  const QString picture = TwoFramePicture();
  ASSERT_FALSE(picture.isEmpty());
  if (!c.prepare(m_exeDir.path())) {
    QFile::setPermissions(m_exeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    GTEST_SKIP() << "this process writes into read-only folders (running as root?)";
  }
  const QString expected = c.besideTheExecutable ? WorkDir() : DataWorkDir();
  QString title;
  RunMainDialog([&](CTessarinDlg* dlg) {
    EXPECT_EQ(dlg->GetWorkDirectory(), expected);
    dlg->ConvertPicture(picture);
    title = dlg->windowTitle();
  });
  QFile::setPermissions(m_exeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(title, QStringLiteral("Tessarin — 2 frames, 200 × 100, in ") + expected);
  for (const char* name : {"0001.bmp", "0002.bmp", "logo.c"})
    EXPECT_TRUE(QFileInfo(expected + u'/' + QLatin1String(name)).isFile()) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, WorkFolder,
    ::testing::Values(
        WorkFolderCase{"WritableFolder", [](const QString&) { return true; }, true},
        WorkFolderCase{"WorkFolderThere",
                       [](const QString& dir) { return QDir(dir).mkdir(QStringLiteral("work")); },
                       true},
        WorkFolderCase{"ReadOnlyFolder",
                       [](const QString& dir) {
                         QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
                         return ::access(QFile::encodeName(dir).constData(), W_OK) != 0;
                       },
                       false},
        WorkFolderCase{"WorkIsAFile",
                       [](const QString& dir) {
                         return testing::WriteWholeFile(dir + QStringLiteral("/work"), "a file");
                       },
                       false}),
    [](const ::testing::TestParamInfo<WorkFolderCase>& p) { return std::string(p.param.name); });

TEST(StartUp, InitInstanceRunsTheMainDialogAndEnds) {
  QWidget* mainWhileOpen = nullptr;
  WhenModal<CTessarinDlg>([&](CTessarinDlg* dlg) {
    mainWhileOpen = theApp.m_pMainWnd;
    EXPECT_EQ(mainWhileOpen, dlg);
    dlg->OnSysCommand(SC_CLOSE, 0);
  });
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_NE(mainWhileOpen, nullptr);
  EXPECT_EQ(theApp.m_strExeDir, QCoreApplication::applicationDirPath() + u'/');
  EXPECT_EQ(theApp.m_strFilter, kFilter);
  EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("应用程序向导生成的本地应用程序"));
  // Nothing is left up once the dialog has ended.
  for (QWidget* widget : QApplication::topLevelWidgets()) EXPECT_FALSE(widget->isVisible());
}

TEST_F(AppTest, MainDialogStartsAtTheFirstEntriesWithItsMenuAndLayout) {
  RunMainDialog([](CTessarinDlg* dlg) {
    struct List {
      int id, count;
      const char *first, *last;
    };
    const List lists[] = {
        {IDC_COMBO_WIDTH, 601, "200", "800"},
        {IDC_COMBO_HEIGHT, 501, "100", "600"},
        {IDC_COMBO_FORMAT, 3, "PixelFormat16bppRGB565", "PixelFormat32bppARGB"},
    };
    for (const List& list : lists) {
      QComboBox* combo = Combo(dlg, list.id);
      ASSERT_NE(combo, nullptr) << list.id;
      EXPECT_EQ(combo->count(), list.count) << list.id;
      EXPECT_EQ(combo->currentIndex(), 0) << list.id;
      EXPECT_EQ(combo->itemText(0), QLatin1String(list.first)) << list.id;
      EXPECT_EQ(combo->itemText(list.count - 1), QLatin1String(list.last)) << list.id;
    }
    EXPECT_EQ(Combo(dlg, IDC_COMBO_FORMAT)->itemText(1), QLatin1String("PixelFormat24bppRGB"));
    EXPECT_EQ(dlg->focusWidget(), FileButton(dlg));
    EXPECT_FALSE(dlg->windowIcon().isNull());

    QMenu* menu = dlg->GetSystemMenu(false)->GetMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->data().toUInt(), SC_CLOSE);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->data().toUInt(), unsigned(IDM_ABOUTBOX));
    EXPECT_EQ(actions[2]->text(), LoadResourceString(IDS_ABOUTBOX));
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->data().toUInt(), unsigned(IDM_OPENWORKFOLDER));
    // Nothing has run yet, so nothing offers the work folder beside the controls.
    ASSERT_NE(dlg->WorkFolderLink(), nullptr);
    EXPECT_FALSE(dlg->WorkFolderLink()->isVisible());
    EXPECT_EQ(actions[5]->data().toUInt(), unsigned(IDM_DEVICE));
    EXPECT_EQ(actions[5]->text(), LoadResourceString(IDS_DEVICE));

    // A right click on a list is the list's own; the system menu belongs to the background.
    QComboBox* width = Combo(dlg, IDC_COMBO_WIDTH);
    QContextMenuEvent onList(QContextMenuEvent::Mouse, QPoint(2, 2),
                             width->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(width, &onList);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Where the template puts them, in dialog units of its font.
    const DialogTemplate& main = *FindDialogTemplate(IDD_MAIN_DIALOG);
    const QSize units = DialogBaseUnits(DialogFont(main));
    EXPECT_EQ(dlg->BaseUnits(), units);
    EXPECT_EQ(dlg->windowTitle(), main.caption);
    EXPECT_EQ(dlg->size(), MapDialogRect(QRect(0, 0, main.cx, main.cy), units).size());
    for (int id : {IDC_STATIC_CANVAS, IDC_BUTTON_FILE, IDC_BUTTON_DEVICE}) {
      EXPECT_EQ(dlg->GetDlgItem(id)->geometry(),
                MapDialogRect(testing::DialogUnitsRect(*testing::FindControl(main, id)), units))
          << id;
    }
    EXPECT_EQ(FileButton(dlg)->text(), testing::FindControl(main, IDC_BUTTON_FILE)->text);
  });
}

// Each way the user ends the dialog, and the code the modal run returns.
struct Ending {
  const char* name;
  std::function<void(CTessarinDlg*)> act;
  int result;
  friend void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }
};

// Alt+Space is a window shortcut: it reaches the dialog only once its window is active.
QMenu* OpenSystemMenuByKey(CTessarinDlg* dlg) {
  if (!QTest::qWaitForWindowActive(dlg)) return nullptr;
  QTest::keyClick(dlg, Qt::Key_Space, Qt::AltModifier);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

class MainDialogEnds : public AppTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(MainDialogEnds, AndWritesNothing) {
  EXPECT_EQ(RunMainDialog(GetParam().act, false), GetParam().result);
  EXPECT_FALSE(QFileInfo::exists(WorkDir()));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MainDialogEnds,
    ::testing::Values(
        Ending{"SysClose", [](CTessarinDlg* dlg) { dlg->OnSysCommand(SC_CLOSE, 0); }, IDCANCEL},
        Ending{"Escape",
               [](CTessarinDlg* dlg) { QTest::keyClick(dlg->focusWidget(), Qt::Key_Escape); },
               IDCANCEL},
        Ending{"WindowClosed", [](CTessarinDlg* dlg) { dlg->close(); }, IDCANCEL},
        Ending{"MenuClose",
               [](CTessarinDlg* dlg) {
                 QMenu* menu = OpenSystemMenuByKey(dlg);
                 ASSERT_NE(menu, nullptr);
                 QAction* close = menu->actions().value(0);
                 menu->hide();
                 close->trigger();
               },
               IDCANCEL},
        Ending{"RightClickMenuClose",
               [](CTessarinDlg* dlg) {
                 const QPoint background(4, 4);
                 QContextMenuEvent click(QContextMenuEvent::Mouse, background,
                                         dlg->mapToGlobal(background));
                 QApplication::sendEvent(dlg, &click);
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 ASSERT_NE(menu, nullptr);
                 QAction* close = menu->actions().value(0);
                 menu->hide();
                 close->trigger();
               },
               IDCANCEL},
        Ending{"EnterOnAList",
               [](CTessarinDlg* dlg) {
                 QComboBox* combo = Combo(dlg, IDC_COMBO_HEIGHT);
                 combo->setFocus();
                 QTest::keyClick(combo, Qt::Key_Return);
               },
               IDOK}),
    [](const ::testing::TestParamInfo<Ending>& p) { return std::string(p.param.name); });

// The about item's command IDs, sent directly, chosen from the menu (Alt+Space), and F1; the
// box ended with a click on its button or with Enter on it, the default button.
struct AboutWay {
  const char* name;
  unsigned id;
  enum How { kCommand, kMenu, kHelpKey } how;
  Qt::Key endKey;  // Qt::Key_unknown: a click
  friend void PrintTo(const AboutWay& w, std::ostream* os) { *os << w.name; }
};

class AboutItem : public AppTest, public ::testing::WithParamInterface<AboutWay> {};

TEST_P(AboutItem, OpensTheAboutBox) {
  const AboutWay way = GetParam();
  const DialogTemplate& box = *FindDialogTemplate(IDD_ABOUTBOX);
  bool shown = false;
  RunMainDialog([&](CTessarinDlg* dlg) {
    WhenModal<CAboutDlg>([&](CAboutDlg* about) {
      shown = true;
      EXPECT_EQ(about->windowTitle(), box.caption);
      const QSize units = DialogBaseUnits(DialogFont(box));
      EXPECT_EQ(about->BaseUnits(), units);
      EXPECT_EQ(about->size(), MapDialogRect(QRect(0, 0, box.cx, box.cy), units).size());
      QStringList texts;
      bool iconShown = false;
      for (QLabel* label : about->findChildren<QLabel*>()) {
        texts << label->text();
        iconShown = iconShown || !label->pixmap().isNull();
      }
      EXPECT_TRUE(iconShown);
      for (const DialogControl& control : box.controls) {
        if (control.className == QLatin1String("STATIC") &&
            (control.style & SS_TYPEMASK) != SS_ICON) {
          EXPECT_TRUE(texts.contains(control.text))
              << control.text.toStdString() << " in " << texts.join('|').toStdString();
        }
      }
      auto* ok = qobject_cast<QAbstractButton*>(about->GetDlgItem(IDOK));
      ASSERT_NE(ok, nullptr);
      EXPECT_EQ(ok->text(), testing::FindControl(box, IDOK)->text);
      if (way.id == IDM_ABOUTBOX && way.how == AboutWay::kCommand &&
          way.endKey == Qt::Key_unknown) {
        about->grab().save(testing::TestOutputDir() + QStringLiteral("/about-box.png"));
      }
      if (way.endKey == Qt::Key_unknown) {
        QTest::mouseClick(ok, Qt::LeftButton);
      } else {
        EXPECT_EQ(about->focusWidget(), ok);
        QTest::keyClick(ok, way.endKey);
      }
      EXPECT_FALSE(about->isVisible());
      EXPECT_EQ(about->result(), IDOK);
      if (about->isVisible()) about->done(IDCANCEL);  // never leave the run hanging
    });
    if (way.how == AboutWay::kMenu) {
      QMenu* menu = OpenSystemMenuByKey(dlg);
      ASSERT_NE(menu, nullptr);
      QAction* about = menu->actions().value(2);
      menu->hide();
      about->trigger();
    } else if (way.how == AboutWay::kHelpKey) {
      // A window shortcut, like Alt+Space.
      ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
      QTest::keyClick(dlg, Qt::Key_F1);
    } else {
      dlg->OnSysCommand(way.id, 0);
    }
    // Ending the about box leaves the main dialog running.
    EXPECT_TRUE(dlg->isVisible());
  });
  EXPECT_TRUE(shown);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, AboutItem,
    ::testing::Values(
        AboutWay{"First", 0x0010, AboutWay::kCommand, Qt::Key_unknown},
        AboutWay{"Last", 0x001F, AboutWay::kCommand, Qt::Key_unknown},
        AboutWay{"FromMenu", 0x0010, AboutWay::kMenu, Qt::Key_unknown},
        AboutWay{"HelpKey", 0x0010, AboutWay::kHelpKey, Qt::Key_unknown},
        AboutWay{"EnterOnTheDefaultButton", 0x0010, AboutWay::kCommand, Qt::Key_Return},
        AboutWay{"KeypadEnterOnTheDefaultButton", 0x0010, AboutWay::kCommand, Qt::Key_Enter}),
    [](const ::testing::TestParamInfo<AboutWay>& p) { return std::string(p.param.name); });

// Picks the files in the import dialog as a user would and presses Open; several are selected
// together in the folder of the first.
void ChooseInImportDialog(const QStringList& paths) {
  WhenModal<CImageImportDlg>([paths](CImageImportDlg* picker) {
    if (paths.size() == 1) {
      picker->selectFile(paths.front());
    } else {
      picker->setDirectory(QFileInfo(paths.front()).path());
      auto* view = picker->findChild<QListView*>(QStringLiteral("listView"));
      ASSERT_NE(view, nullptr);
      const auto* model = qobject_cast<const QFileSystemModel*>(view->model());
      ASSERT_NE(model, nullptr);
      for (const QString& path : paths)
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->index(path).isValid(); }));
      // As a person sees the folder: listed in the order of the names, which the model sorts
      // a moment after it has listed them.
      const auto sorted = [&] {
        const QModelIndex root = view->rootIndex();
        for (int row = 1; row < model->rowCount(root); ++row) {
          if (QString::compare(model->index(row - 1, 0, root).data().toString(),
                               model->index(row, 0, root).data().toString(),
                               Qt::CaseInsensitive) > 0)
            return false;
        }
        return true;
      };
      ASSERT_TRUE(QTest::qWaitFor(sorted));
      for (const QString& path : paths) {
        view->selectionModel()->select(model->index(path),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
      }
    }
    auto* buttons = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([open] { return open->isEnabled(); }));
    QTest::mouseClick(open, Qt::LeftButton);
  });
}
void ChooseInImportDialog(const QString& path) { ChooseInImportDialog(QStringList{path}); }

// First entries kept, or the last ones chosen with the keyboard.
struct Choices {
  const char* name;
  bool lastEntries;
  int width, height, bitsPerPixel;
  friend void PrintTo(const Choices& c, std::ostream* os) { *os << c.name; }
};

class WholeConversion : public AppTest, public ::testing::WithParamInterface<Choices> {};

TEST_P(WholeConversion, ThroughTheFileButton) {
  const Choices choices = GetParam();
  const QString picture = TwoFramePicture();
  ASSERT_FALSE(picture.isEmpty());

  std::vector<QRgb> shownWhileRunning;
  int buttonPaintsWhileRunning = 0;
  bool stillOpen = false;
  QString title;
  QRgb empty = 0;
  QImage afterRun, afterRepaint;
  RunMainDialog([&](CTessarinDlg* dlg) {
    if (choices.lastEntries) {
      for (int id : {IDC_COMBO_WIDTH, IDC_COMBO_HEIGHT, IDC_COMBO_FORMAT}) {
        QTest::keyClick(Combo(dlg, id), Qt::Key_End);
      }
    }
    SurfaceWidget* canvas = Canvas(dlg);
    empty = canvas->Background();
    // Every paint during the run: the canvas shows what its surface holds at that moment, and
    // the rest of the dialog paints too (the File button greyed out).
    struct PaintWatch : QObject {
      std::function<void(QObject*)> onPaint;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) onPaint(watched);
        return false;
      }
    } watch;
    bool keyPosted = false;
    watch.onPaint = [&](QObject* watched) {
      const std::vector<QWidget*> controls = FourControls(dlg);
      const auto disabled = std::count_if(controls.begin(), controls.end(),
                                          [](QWidget* control) { return !control->isEnabled(); });
      if (disabled == 0) return;
      EXPECT_EQ(disabled, 4) << "all four controls are disabled while the run goes on";
      if (watched == FileButton(dlg)) {
        ++buttonPaintsWhileRunning;
        return;
      }
      shownWhileRunning.push_back(canvas->Surface().pixel(1, 1));
      // A key pressed meanwhile is dropped: Escape would end the dialog once the run is over.
      if (!keyPosted) {
        keyPosted = true;
        QCoreApplication::postEvent(
            dlg, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
      }
    };
    canvas->installEventFilter(&watch);
    FileButton(dlg)->installEventFilter(&watch);

    ChooseInImportDialog(picture);
    QTest::mouseClick(FileButton(dlg), Qt::LeftButton);
    canvas->removeEventFilter(&watch);
    FileButton(dlg)->removeEventFilter(&watch);
    QCoreApplication::processEvents();
    stillOpen = dlg->isVisible();
    title = dlg->windowTitle();

    for (QWidget* control : FourControls(dlg)) EXPECT_TRUE(control->isEnabled());
    afterRun = CanvasPicture(canvas);
    canvas->repaint();
    afterRepaint = CanvasPicture(canvas);
    if (!choices.lastEntries)
      dlg->grab().save(testing::TestOutputDir() + QStringLiteral("/main-dialog.png"));
  });

  // The empty canvas, frame 1 (red at the left), then frame 2 (blue at the left), each shown
  // as it was drawn.
  shownWhileRunning.erase(std::unique(shownWhileRunning.begin(), shownWhileRunning.end()),
                          shownWhileRunning.end());
  EXPECT_EQ(shownWhileRunning, (std::vector<QRgb>{empty, kRed, kBlue}));
  EXPECT_GE(buttonPaintsWhileRunning, 1);
  EXPECT_TRUE(stillOpen) << "a key pressed during the run reached the dialog";
  // Frames of 24 or 32 bits are saved and echoed but give logo.c no words, and the title says so.
  EXPECT_EQ(title, choices.bitsPerPixel == 16
                       ? QStringLiteral("Tessarin — 2 frames, %1 × %2, in %3")
                             .arg(choices.width)
                             .arg(choices.height)
                             .arg(WorkDir())
                       : QStringLiteral("Tessarin — 2 frames, %1 × %2, saved as %3-bit BMP files "
                                        "in %4; logo.c holds no pixel words for %3-bit pixels")
                             .arg(choices.width)
                             .arg(choices.height)
                             .arg(choices.bitsPerPixel)
                             .arg(WorkDir()));

  // The last frame stays on the canvas, across a repaint too.
  ASSERT_FALSE(afterRun.isNull());
  const int w = std::min(choices.width, afterRun.width());
  const int h = std::min(choices.height, afterRun.height());
  EXPECT_EQ(afterRun.pixel(w / 4, h / 2), kBlue);
  EXPECT_EQ(afterRun.pixel(w * 3 / 4, h / 2), kRed);
  EXPECT_EQ(afterRepaint, afterRun);
  if (choices.width < afterRun.width()) {
    EXPECT_NE(afterRun.pixel(choices.width + 2, 2), kRed);
  }

  for (const char* name : {"0001.bmp", "0002.bmp"}) {
    const QString bmp = WorkDir() + u'/' + QLatin1String(name);
    EXPECT_EQ(QImage(bmp).size(), QSize(choices.width, choices.height)) << name;
    EXPECT_EQ(testing::BitCountOf(bmp), choices.bitsPerPixel) << name;
  }

  // logo.c as the C compiler reads it: the chosen size, both frames, closed.
  const testing::LogoDump dump =
      testing::DumpLogo(WorkDir() + QStringLiteral("/logo.c"), m_pictures.path());
  ASSERT_TRUE(dump.compile.ok) << dump.compile.output.toStdString();
  EXPECT_EQ(dump.width, choices.width);
  EXPECT_EQ(dump.height, choices.height);
  EXPECT_EQ(dump.frameCount, 2);
  if (choices.bitsPerPixel == 16) {
    const std::size_t frameWords = std::size_t(choices.width) * choices.height;
    ASSERT_EQ(dump.words.size(), 2 * frameWords);
    EXPECT_EQ(dump.words.front(), 0xF800);      // frame 1 starts red
    EXPECT_EQ(dump.words[frameWords], 0x001F);  // frame 2 starts blue
  } else {
    EXPECT_TRUE(dump.words.empty());  // only RGB565 frames add words
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, WholeConversion,
                         ::testing::Values(Choices{"FirstEntries", false, 200, 100, 16},
                                           Choices{"LastEntries", true, 800, 600, 32}),
                         [](const ::testing::TestParamInfo<Choices>& p) {
                           return std::string(p.param.name);
                         });

// A 200 x 100 run after an 800 x 600 one: the canvas holds the second run's frame alone.
TEST_F(AppTest, EachConversionStartsFromTheEmptyCanvas) {
  const QString picture = TwoFramePicture();
  ASSERT_FALSE(picture.isEmpty());
  QImage shown;
  QRgb empty = 0;
  RunMainDialog([&](CTessarinDlg* dlg) {
    empty = Canvas(dlg)->Background();
    for (int id : {IDC_COMBO_WIDTH, IDC_COMBO_HEIGHT}) QTest::keyClick(Combo(dlg, id), Qt::Key_End);
    ChooseInImportDialog(picture);
    QTest::mouseClick(FileButton(dlg), Qt::LeftButton);
    for (int id : {IDC_COMBO_WIDTH, IDC_COMBO_HEIGHT})
      QTest::keyClick(Combo(dlg, id), Qt::Key_Home);
    ChooseInImportDialog(picture);
    QTest::mouseClick(FileButton(dlg), Qt::LeftButton);
    shown = CanvasPicture(Canvas(dlg));
  });
  ASSERT_GT(shown.width(), 220);
  ASSERT_GT(shown.height(), 120);
  EXPECT_EQ(shown.pixel(50, 50), kBlue);
  EXPECT_EQ(shown.pixel(150, 50), kRed);
  for (const QPoint at : {QPoint(210, 50), QPoint(50, 110), QPoint(shown.width() - 2, 110),
                          QPoint(shown.width() - 2, shown.height() - 2)}) {
    EXPECT_EQ(shown.pixel(at), empty) << at.x() << "," << at.y();
  }
}

// Another run holds the work folder: the title says this one waits, and it goes on once the
// folder is free.
TEST_F(AppTest, WaitingForTheWorkFolderIsTold) {
  const QString picture = TwoFramePicture();
  ASSERT_FALSE(picture.isEmpty());
  ASSERT_TRUE(QDir().mkpath(WorkDir()));
  int held = ::open(QFile::encodeName(WorkDir()).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  struct WaitingDialog : CTessarinDlg {
    int* held = nullptr;
    QString whileWaiting;
    void OnWaitForWorkFolder() override {
      CTessarinDlg::OnWaitForWorkFolder();
      whileWaiting = windowTitle();
      ::close(std::exchange(*held, -1));  // the other run ends
    }
  } dlg;
  dlg.held = &held;
  QString after;
  WhenModal<CTessarinDlg>([&](CTessarinDlg* open) {
    open->ConvertPicture(picture);
    after = open->windowTitle();
    open->OnSysCommand(SC_CLOSE, 0);
  });
  dlg.DoModal();
  if (held >= 0) ::close(held);
  EXPECT_EQ(dlg.whileWaiting,
            QStringLiteral("Tessarin — waiting for another conversion into ") + WorkDir());
  EXPECT_EQ(after, QStringLiteral("Tessarin — 2 frames, 200 × 100, in ") + WorkDir());
}

// Choices that cannot be converted: the message box names the picture and the reason, the
// title says the conversion failed.
struct FailingChoice {
  const char* name;
  // Returns the files to choose.
  std::function<QStringList(const QString& exeDir, const QString& pictures,
                            const QString& dataHome)>
      prepare;
  const char* named;  // the picture or folder the message names
  const char* says;
  friend void PrintTo(const FailingChoice& c, std::ostream* os) { *os << c.name; }
};

class FailingConversion : public AppTest, public ::testing::WithParamInterface<FailingChoice> {};

TEST_P(FailingConversion, IsToldByTitleAndMessageBox) {
  const FailingChoice& c = GetParam();
  ASSERT_FALSE(TwoFramePicture().isEmpty());
  const QStringList chosen = c.prepare(m_exeDir.path(), m_pictures.path(), m_dataHome.path());
  ASSERT_FALSE(chosen.isEmpty());
  QString message, title;
  bool boxShown = false;
  RunMainDialog([&](CTessarinDlg* dlg) {
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      boxShown = true;
      message = box->text();
      // The title says so while the box is up.
      title = dlg->windowTitle();
      if (QString(c.name) == QLatin1String("NotAPicture")) {
        dlg->grab().save(testing::TestOutputDir() + QStringLiteral("/main-dialog-failed.png"));
        box->grab().save(testing::TestOutputDir() + QStringLiteral("/failure-message.png"));
      }
      box->accept();
    });
    ChooseInImportDialog(chosen);
    QTest::mouseClick(FileButton(dlg), Qt::LeftButton);
    for (QWidget* control : FourControls(dlg)) EXPECT_TRUE(control->isEnabled());
  });
  ASSERT_TRUE(boxShown);
  EXPECT_TRUE(message.contains(QLatin1String(c.named))) << message.toStdString();
  EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.toStdString();
  EXPECT_EQ(title, QStringLiteral("Tessarin — the last conversion failed"));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, FailingConversion,
    ::testing::Values(
        FailingChoice{"NotAPicture",
                      [](const QString&, const QString& pictures, const QString&) {
                        const QString notes = pictures + QStringLiteral("/notes.gif");
                        testing::WriteWholeFile(notes, "a shopping list");
                        return QStringList{notes};
                      },
                      "notes.gif", "cannot be decoded as a picture"},
        // Neither beside the executable nor in the data folder.
        FailingChoice{"NoWritableWorkFolder",
                      [](const QString& exeDir, const QString& pictures, const QString& data) {
                        testing::WriteWholeFile(exeDir + QStringLiteral("/work"), "a file");
                        testing::WriteWholeFile(data + QStringLiteral("/Tessarin"), "a file");
                        return QStringList{pictures + QStringLiteral("/two-frames.gif")};
                      },
                      "two-frames.gif", "Tessarin/work: the directory cannot be created"},
        FailingChoice{"FrameNotSaved",
                      [](const QString& exeDir, const QString& pictures, const QString&) {
                        QDir(exeDir).mkpath(QStringLiteral("work/0001.bmp"));
                        return QStringList{pictures + QStringLiteral("/two-frames.gif")};
                      },
                      "two-frames.gif", "frame 1 of 2 could not be saved"}),
    [](const ::testing::TestParamInfo<FailingChoice>& p) { return std::string(p.param.name); });

// What the title and the message say for each way a run can end, those this dialog does not
// know by name included.
struct ReportCase {
  const char* name;
  std::function<void(ConversionReport&)> run;
  std::vector<const char*> says;  // in the first sentence; none for success
  friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
};

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, NamesThePictureAndTheReason) {
  const ReportCase& c = GetParam();
  ConversionReport report(QStringLiteral("/p/anim.gif"), QStringLiteral("anim.gif"),
                          QStringLiteral("/w/work"), 320, 240);
  report.SetFrameCount(16);
  c.run(report);
  const QStringList failures = report.Failures();
  if (c.says.empty()) {
    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();
    EXPECT_EQ(report.Title(QStringLiteral("Tessarin")),
              QStringLiteral("Tessarin — 16 frames, 320 × 240, in /w/work"));
    return;
  }
  ASSERT_FALSE(failures.isEmpty());
  EXPECT_TRUE(failures.front().contains(QLatin1String("/p/anim.gif")) ||
              failures.front().contains(QLatin1String("/w/work")))
      << failures.front().toStdString();
  for (const char* words : c.says)
    EXPECT_TRUE(failures.front().contains(QString::fromUtf8(words)))
        << failures.front().toStdString();
  EXPECT_EQ(report.Title(QStringLiteral("Tessarin")),
            QStringLiteral("Tessarin — the last conversion failed"));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, Report,
    ::testing::Values(
        ReportCase{
            "Completed", [](ConversionReport& r) { r.OnRunDone(RunResult::Completed, {}); }, {}},
        ReportCase{"DiskFilledUp",
                   [](ConversionReport& r) {
                     r.OnRunDone(RunResult::OutputIncomplete,
                                 QStringLiteral("/w/work/logo.c: not all of it could be written "
                                                "(No space left on device)"));
                   },
                   {"logo.c", "No space left on device", "left as they were"}},
        ReportCase{"DiskTooSmall",
                   [](ConversionReport& r) {
                     r.OnRunDone(RunResult::NotEnoughSpace,
                                 QStringLiteral("/w/work: not enough space: the run needs 9 "
                                                "bytes, 2 bytes are free"));
                   },
                   {"not enough space", "nothing was written"}},
        ReportCase{"FramesMissing",
                   [](ConversionReport& r) {
                     r.OnFrameDone(4, FrameResult::NotSaved, QStringLiteral("Is a directory"));
                     r.OnRunDone(RunResult::FramesMissing, QStringLiteral("1 of 16 frames"));
                   },
                   {"frame 4 of 16 could not be saved", "Is a directory"}},
        ReportCase{"Damaged",
                   [](ConversionReport& r) {
                     r.OnFrameDone(15, FrameResult::Damaged, QStringLiteral("/p/anim.gif: cut"));
                     r.OnFrameDone(16, FrameResult::Damaged, QStringLiteral("/p/anim.gif: cut"));
                     r.OnRunDone(RunResult::Completed, {});
                   },
                   {"damaged", "frames 15 and 16 of 16", "(cut)"}},
        ReportCase{"ReloadFailed",
                   [](ConversionReport& r) {
                     r.OnFrameDone(3, FrameResult::LoadFailed, QStringLiteral("gone"));
                     r.OnRunDone(RunResult::ReloadFailed, QStringLiteral("gone"));
                   },
                   {"frame 3 of 16", "gone"}},
        ReportCase{"Stopped",
                   [](ConversionReport& r) {
                     r.OnRunDone(RunResult::Stopped,
                                 QStringLiteral("stopped after 3 of 16 frames"));
                   },
                   {"stopped after 3 of 16 frames", "left as they were"}}),
    [](const ::testing::TestParamInfo<ReportCase>& p) { return std::string(p.param.name); });

// A name with a line end, a tab or an escape sequence in it shows them as \xHH, in the
// sentence and in the reason alike, so it cannot make a line of the message box of its own.
TEST(ReportNames, ControlsShowEscaped) {
  const QString picture = QStringLiteral("/p/two\nlines\x1B[2J.gif");
  const QString work = QStringLiteral("/w/wo\trk");
  ConversionReport failed(picture, QStringLiteral("two.gif"), work, 320, 240);
  failed.SetFrameCount(16);
  failed.OnFrameDone(4, FrameResult::NotSaved,
                     QStringLiteral("/w/wo\trk/.tessarin-7-0004.bmp: Is a directory"));
  failed.OnRunDone(RunResult::FramesMissing, QStringLiteral("1 of 16 frames"));
  EXPECT_EQ(failed.Failures(),
            (QStringList{QStringLiteral("/p/two\\x0Alines\\x1B[2J.gif: frame 4 of 16 could not "
                                        "be saved in /w/wo\\x09rk (/w/wo\\x09rk/"
                                        ".tessarin-7-0004.bmp: Is a directory)."),
                         QStringLiteral("/p/two\\x0Alines\\x1B[2J.gif was not converted: 1 of 16 "
                                        "frames, so the files in /w/wo\\x09rk were left as they "
                                        "were.")}));

  ConversionReport completed(picture, QStringLiteral("two.gif"), work, 320, 240);
  completed.SetFrameCount(16);
  completed.OnRunDone(RunResult::Completed, {});
  EXPECT_EQ(completed.Title(QStringLiteral("Tessarin")),
            QStringLiteral("Tessarin — 16 frames, 320 × 240, in /w/wo\\x09rk"));
}

TEST_F(AppTest, CancelledPickWritesNothingAndLeavesTheControlsEnabled) {
  bool pickerShown = false;
  RunMainDialog([&](CTessarinDlg* dlg) {
    WhenModal<CImageImportDlg>([&](CImageImportDlg* picker) {
      pickerShown = true;
      auto* buttons = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      ASSERT_NE(buttons, nullptr);
      QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    // Enter on the File button presses it rather than ending the dialog.
    FileButton(dlg)->setFocus();
    QTest::keyClick(FileButton(dlg), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    for (QWidget* control : FourControls(dlg)) EXPECT_TRUE(control->isEnabled());
  });
  EXPECT_TRUE(pickerShown);
  EXPECT_FALSE(QFileInfo::exists(WorkDir()));
}

// Frames of one colour each, 8 x 4.
GifPicture SolidFramesGif(int count) {
  std::vector<GifFrame> frames;
  for (int n = 0; n < count; ++n) {
    const QRgb colour = qRgb(n * 30, 255 - n * 30, 0);
    frames.push_back(FrameOf(0, 0, 8, 4, [colour](int, int) { return colour; }));
  }
  return GifOf({8, 4}, frames);
}

// While a run goes on the title says which frame it has come to, rising, and no more often than
// every 100 ms; the previous run's result is gone from its start. Each frame takes a while here,
// as on a slow machine, so that the progress has time to show.
TEST_F(AppTest, TitleTellsTheProgressOfARun) {
  const QString earlier = TwoFramePicture();
  const QString picture = m_pictures.filePath(QStringLiteral("eight-frames.gif"));
  ASSERT_TRUE(WriteGifFile(picture, SolidFramesGif(8)));
  struct SlowDialog : CTessarinDlg {
    QStringList titlesAtFrames;
    void OnFrameDone(std::uint32_t n, FrameResult result, const QString& reason) override {
      titlesAtFrames << windowTitle();
      CTessarinDlg::OnFrameDone(n, result, reason);
      QThread::msleep(50);
    }
  } dlg;
  struct Shown {
    QString title;
    qint64 ms;
  };
  std::vector<Shown> shown;
  QElapsedTimer clock;
  WhenModal<CTessarinDlg>([&](CTessarinDlg* open) {
    open->ConvertPicture(earlier);
    dlg.titlesAtFrames.clear();
    clock.start();
    QObject::connect(open, &QWidget::windowTitleChanged, [&](const QString& title) {
      shown.push_back({title, clock.elapsed()});
    });
    open->ConvertPicture(picture);
    open->OnSysCommand(SC_CLOSE, 0);
  });
  dlg.DoModal();

  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.front().title,
            QStringLiteral("Tessarin — converting eight-frames.gif, 200 × 100"));
  EXPECT_EQ(shown.back().title, QStringLiteral("Tessarin — 8 frames, 200 × 100, in ") + WorkDir());
  const QRegularExpression progress(QStringLiteral("^Tessarin — frame (\\d+) of 8, 200 × 100$"));
  int last = 0;
  for (std::size_t i = 1; i + 1 < shown.size(); ++i) {
    const QRegularExpressionMatch match = progress.match(shown[i].title);
    ASSERT_TRUE(match.hasMatch()) << shown[i].title.toStdString();
    EXPECT_GT(match.captured(1).toInt(), last) << shown[i].title.toStdString();
    last = match.captured(1).toInt();
    // Measured by another clock than the dialog's: a millisecond's leeway.
    EXPECT_GE(shown[i].ms - shown[i - 1].ms, 99) << shown[i].title.toStdString();
  }
  ASSERT_EQ(dlg.titlesAtFrames.size(), 8);
  for (const QString& title : dlg.titlesAtFrames)
    EXPECT_FALSE(title.contains(QLatin1String("2 frames"))) << title.toStdString();
}

// Several pictures chosen together are one animation: their frames in the order the dialog lists
// them (not the order they were clicked in), and the very logo.c the command line makes of them.
TEST_F(AppTest, SeveralPicturesAreOneAnimation) {
  ASSERT_TRUE(testing::HaveConverter());
  const QString animation = TwoFramePicture();
  const QString still = m_pictures.filePath(QStringLiteral("z-green.png"));
  QImage green(8, 4, QImage::Format_RGB32);
  green.fill(qRgb(0, 255, 0));
  ASSERT_TRUE(green.save(still, "PNG"));

  QString title;
  RunMainDialog([&](CTessarinDlg* dlg) {
    ChooseInImportDialog(QStringList{still, animation});
    QTest::mouseClick(FileButton(dlg), Qt::LeftButton);
    title = dlg->windowTitle();
  });
  EXPECT_EQ(title, QStringLiteral("Tessarin — 3 frames, 200 × 100, in ") + WorkDir());
  const struct {
    const char* name;
    QRgb left;
  } frames[] = {{"0001.bmp", kRed}, {"0002.bmp", kBlue}, {"0003.bmp", qRgb(0, 255, 0)}};
  for (const auto& frame : frames) {
    const QImage saved(WorkDir() + u'/' + QLatin1String(frame.name));
    ASSERT_FALSE(saved.isNull()) << frame.name;
    // Qt reads 5-6-5 pixels back without widening them: compare the bits the file keeps.
    EXPECT_EQ(saved.pixel(10, 50) & 0xF8FCF8u, frame.left & 0xF8FCF8u) << frame.name;
  }

  const QString cliWork = m_pictures.filePath(QStringLiteral("cli-work"));
  const testing::CliRun cli = testing::RunConverter(
      {QStringLiteral("-q"), QStringLiteral("-o"), cliWork, animation, still});
  ASSERT_TRUE(cli.finished && cli.status == 0) << cli.err.toStdString();
  const QByteArray logo = testing::ReadWholeFile(WorkDir() + QStringLiteral("/logo.c"));
  EXPECT_FALSE(logo.isEmpty());
  EXPECT_TRUE(logo == testing::ReadWholeFile(cliWork + QStringLiteral("/logo.c")));
}

// Stands in for the desktop's file manager.
class FileManager : public QObject {
  Q_OBJECT
 public:
  FileManager() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  ~FileManager() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QList<QUrl> opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

// The work folder opens in the desktop's file manager, from the system menu and from the offer
// that shows after a run; before anything has made it, the dialog says so instead.
TEST_F(AppTest, OpenWorkFolder) {
  const QString picture = TwoFramePicture();
  FileManager files;
  QString beforeAnyRun;
  bool offered = false;
  RunMainDialog([&](CTessarinDlg* dlg) {
    QAction* item = nullptr;
    for (QAction* action : dlg->GetSystemMenu(false)->GetMenu()->actions()) {
      if (action->data().toUInt() == unsigned(IDM_OPENWORKFOLDER)) item = action;
    }
    ASSERT_NE(item, nullptr);
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      beforeAnyRun = box->text();
      box->accept();
    });
    item->trigger();

    dlg->ConvertPicture(picture);
    QLabel* link = dlg->WorkFolderLink();
    offered = link->isVisible();
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(4, link->height() / 2));
    item->trigger();
  });
  EXPECT_TRUE(beforeAnyRun.contains(WorkDir())) << beforeAnyRun.toStdString();
  EXPECT_TRUE(offered);
  EXPECT_EQ(files.opened,
            (QList<QUrl>{QUrl::fromLocalFile(WorkDir()), QUrl::fromLocalFile(WorkDir())}));
}

}  // namespace
}  // namespace tessarin

#include "AppTest.moc"
