// The application with real widgets: start-up, the main dialog's lists, system menu and
// keyboard, whole conversions through the File button and the import dialog, the about box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

#include "app/AboutDlg.h"
#include "app/TessarinApp.h"
#include "app/TessarinDlg.h"
#include "picker/ImageImportDlg.h"
#include "platform/Paths.h"
#include "platform/widgets/SurfaceWidget.h"
#include "res/Resources.h"
#include "tests/support/BmpFixture.h"
#include "tests/support/CCompile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Widgets.h"
#include "tools/GifFrames.h"

namespace tessarin {
namespace {

const QString kFilter =
    QStringLiteral("Picture File(*.jpg;*.bmp;*.png;*.gif)|*.jpg;*.bmp;*.png;*.gif||");
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// Acts once a modal window of type T is up. The modal run's own event loop drives the timer,
// so the test body simply runs the dialog after arming this. Gives up after a while, failing
// and ending whatever modal window is up, so a missing dialog cannot hang the run.
template <class T>
void WhenModal(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  auto polls = std::make_shared<int>(0);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, polls, act] {
    auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
    if (window != nullptr && window->isVisible()) {
      timer->stop();
      timer->deleteLater();
      act(window);
    } else if (++*polls > 2000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->done(0);
    }
  });
  timer->start();
}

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
    theApp.m_strExeDir = m_exeDir.path() + u'/';
    theApp.m_strFilter = kFilter;
  }

  QString WorkDir() const { return m_exeDir.path() + QStringLiteral("/work"); }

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
};

TEST(StartUp, WorkDirectoryBesideTheExecutable) {
  struct Case {
    QString exePath, exeDir, workDir;
  };
  const Case cases[] = {
      {QStringLiteral("/opt/tools/conv"), QStringLiteral("/opt/tools/"),
       QStringLiteral("/opt/tools/work")},
      {QStringLiteral("/conv"), QStringLiteral("/"), QStringLiteral("/work")},
      // No separator: the exe directory is empty and the work directory is relative.
      {QStringLiteral("conv"), QString(), QStringLiteral("work")},
  };
  for (const Case& c : cases) {
    theApp.m_strExeDir = ExeDirectoryOf(c.exePath);
    EXPECT_EQ(theApp.m_strExeDir, c.exeDir) << c.exePath.toStdString();
    CTessarinDlg dlg;
    EXPECT_EQ(dlg.GetWorkDirectory(), c.workDir) << c.exePath.toStdString();
  }
}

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
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->data().toUInt(), SC_CLOSE);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->data().toUInt(), unsigned(IDM_ABOUTBOX));
    EXPECT_EQ(actions[2]->text(), LoadResourceString(IDS_ABOUTBOX));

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
    for (int id : {IDC_STATIC_CANVAS, IDC_BUTTON_FILE}) {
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

// The about item's command IDs, sent directly and chosen from the menu (Alt+Space); the box
// ended with a click on its button or with Enter on it, the default button.
struct AboutWay {
  const char* name;
  unsigned id;
  bool fromMenu;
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
      if (way.id == IDM_ABOUTBOX && !way.fromMenu && way.endKey == Qt::Key_unknown) {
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
    if (way.fromMenu) {
      QMenu* menu = OpenSystemMenuByKey(dlg);
      ASSERT_NE(menu, nullptr);
      QAction* about = menu->actions().value(2);
      menu->hide();
      about->trigger();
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
    ::testing::Values(AboutWay{"First", 0x0010, false, Qt::Key_unknown},
                      AboutWay{"Last", 0x001F, false, Qt::Key_unknown},
                      AboutWay{"FromMenu", 0x0010, true, Qt::Key_unknown},
                      AboutWay{"EnterOnTheDefaultButton", 0x0010, false, Qt::Key_Return},
                      AboutWay{"KeypadEnterOnTheDefaultButton", 0x0010, false, Qt::Key_Enter}),
    [](const ::testing::TestParamInfo<AboutWay>& p) { return std::string(p.param.name); });

// Picks path in the import dialog as a user would and presses Open.
void ChooseInImportDialog(const QString& path) {
  WhenModal<CImageImportDlg>([path](CImageImportDlg* picker) {
    picker->selectFile(path);
    auto* buttons = picker->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([open] { return open->isEnabled(); }));
    QTest::mouseClick(open, Qt::LeftButton);
  });
}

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
  const QString picture = m_pictures.filePath(QStringLiteral("two-frames.gif"));
  ASSERT_TRUE(WriteGifFile(picture, TwoFrameGif()));

  std::vector<QRgb> shownWhileRunning;
  QImage afterRun, afterRepaint;
  RunMainDialog([&](CTessarinDlg* dlg) {
    if (choices.lastEntries) {
      for (int id : {IDC_COMBO_WIDTH, IDC_COMBO_HEIGHT, IDC_COMBO_FORMAT}) {
        QTest::keyClick(Combo(dlg, id), Qt::Key_End);
      }
    }
    SurfaceWidget* canvas = Canvas(dlg);
    // Every paint of the canvas during the run shows what the surface holds at that moment.
    struct PaintWatch : QObject {
      std::function<void()> onPaint;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) onPaint();
        return false;
      }
    } watch;
    watch.onPaint = [&] {
      const std::vector<QWidget*> controls = FourControls(dlg);
      const auto disabled = std::count_if(controls.begin(), controls.end(),
                                          [](QWidget* control) { return !control->isEnabled(); });
      if (disabled == 0) return;
      EXPECT_EQ(disabled, 4) << "all four controls are disabled while the run goes on";
      shownWhileRunning.push_back(canvas->Surface().pixel(1, 1));
    };
    canvas->installEventFilter(&watch);

    ChooseInImportDialog(picture);
    QTest::mouseClick(FileButton(dlg), Qt::LeftButton);
    canvas->removeEventFilter(&watch);

    for (QWidget* control : FourControls(dlg)) EXPECT_TRUE(control->isEnabled());
    afterRun = CanvasPicture(canvas);
    canvas->repaint();
    afterRepaint = CanvasPicture(canvas);
    if (!choices.lastEntries)
      dlg->grab().save(testing::TestOutputDir() + QStringLiteral("/main-dialog.png"));
  });

  // Frame 1 (red at the left), then frame 2 (blue at the left), each shown as it was drawn.
  ASSERT_GE(shownWhileRunning.size(), 2u);
  EXPECT_EQ(shownWhileRunning.front(), kRed);
  EXPECT_EQ(shownWhileRunning.back(), kBlue);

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

}  // namespace
}  // namespace tessarin
