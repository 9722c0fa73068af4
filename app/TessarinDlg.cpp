#include "app/TessarinDlg.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QUrl>

#include <memory>

#include "app/AboutDlg.h"
#include "app/DeviceDlg.h"
#include "app/TessarinApp.h"
#include "app/WorkFolderChoice.h"
#include "engine/core/FailureReason.h"
#include "engine/decode/SequencePicture.h"
#include "picker/ImageImportDlg.h"
#include "platform/Paths.h"
#include "platform/widgets/InputBlocker.h"
#include "res/Icons.h"
#include "res/Resources.h"

namespace tessarin {

namespace {
// How often the dialog repaints while a run goes on; each frame lands on the canvas anyway.
constexpr int kPaintIntervalMs = 40;
// How often the title tells the progress: as often as it can be read, and a title change costs
// the window manager a round trip.
constexpr int kProgressIntervalMs = 100;
// The offer to open the work folder, in dialog units: under the File button, above the canvas.
constexpr QRect kWorkFolderLink(346, 37, 109, 10);
}  // namespace

CTessarinDlg::CTessarinDlg(QWidget* parent)
    : CDialog(FindDialogTemplate(IDD_MAIN_DIALOG), parent, &LoadResourceIcon),
      m_hIcon(LoadResourceIcon(IDR_MAINFRAME)) {
  // The help key opens the about box, the dialog's only help.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] { OnSysCommand(IDM_ABOUTBOX, 0); });
  m_device = LoadDeviceChoices(*DeviceSettingsStore());
}

void CTessarinDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_COMBO_WIDTH, m_comboWidth);
  DDX_Control(pDX, IDC_COMBO_HEIGHT, m_comboHeight);
  DDX_Control(pDX, IDC_STATIC_CANVAS, m_staticCanvas);
  DDX_Control(pDX, IDC_COMBO_FORMAT, m_comboFormat);
}

bool CTessarinDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  if (CMenu* pSysMenu = GetSystemMenu(false)) {
    const QString strAboutMenu = LoadResourceString(IDS_ABOUTBOX);
    if (!strAboutMenu.isEmpty()) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
    pSysMenu->AppendMenu(MF_SEPARATOR);
    pSysMenu->AppendMenu(MF_STRING, IDM_OPENWORKFOLDER, LoadResourceString(IDS_OPENWORKFOLDER));
    pSysMenu->AppendMenu(MF_STRING, IDM_DEVICE, LoadResourceString(IDS_DEVICE));
  }

  // Shown once a run has ended: where its files are is one click away.
  if (m_pWorkFolderLink == nullptr) {
    m_pWorkFolderLink = new QLabel(this);
    m_pWorkFolderLink->setObjectName(QStringLiteral("workFolderLink"));
    m_pWorkFolderLink->setTextFormat(Qt::RichText);
    m_pWorkFolderLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_pWorkFolderLink->setFocusPolicy(Qt::NoFocus);
    m_pWorkFolderLink->setText(
        QStringLiteral("<a href=\"work\">%1</a>")
            .arg(LoadResourceString(IDS_OPENWORKFOLDER).remove(QLatin1Char('&')).toHtmlEscaped()));
    m_pWorkFolderLink->setGeometry(MapDialogRect(kWorkFolderLink, BaseUnits()));
    m_pWorkFolderLink->hide();
    connect(m_pWorkFolderLink, &QLabel::linkActivated, this, [this] { OpenWorkFolder(); });
  }

  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);

  for (int width = 200; width <= 800; ++width) m_comboWidth.AddString(QString::number(width));
  m_comboWidth.SetCurSel(0);
  for (int height = 100; height <= 600; ++height) m_comboHeight.AddString(QString::number(height));
  m_comboHeight.SetCurSel(0);
  m_comboFormat.AddString(QStringLiteral("PixelFormat16bppRGB565"));
  m_comboFormat.AddString(QStringLiteral("PixelFormat24bppRGB"));
  m_comboFormat.AddString(QStringLiteral("PixelFormat32bppARGB"));
  m_comboFormat.SetCurSel(0);

  UpdateData(false);
  return true;
}

void CTessarinDlg::OnCommand(int nID) {
  if (nID == IDC_BUTTON_FILE) {
    OnFileButton();
    return;
  }
  if (nID == IDC_BUTTON_DEVICE) {
    OnDeviceButton();
    return;
  }
  CDialog::OnCommand(nID);
}

void CTessarinDlg::OnSysCommand(unsigned nID, std::intptr_t lParam) {
  if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout(this);
    dlgAbout.DoModal();
    return;
  }
  if ((nID & 0xFFF0u) == IDM_OPENWORKFOLDER) {
    OpenWorkFolder();
    return;
  }
  if ((nID & 0xFFF0u) == IDM_DEVICE) {
    OnDeviceButton();
    return;
  }
  CDialog::OnSysCommand(nID, lParam);
}

void CTessarinDlg::OnDeviceButton() {
  CDeviceDlg dlgDevice(m_device, this);
  if (dlgDevice.exec() != QDialog::Accepted) return;
  m_device = dlgDevice.Choices();
  SaveDeviceChoices(*DeviceSettingsStore(), m_device);
}

void CTessarinDlg::OnPaint(QPaintEvent* event) {
  if (IsIconic()) {
    // Most window managers never paint a minimised window; when one does, the icon is
    // centred in the client area.
    QPainter dc(this);
    const int cx = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    const int cy = cx;
    const QRect rect = this->rect();
    const int x = (rect.width() - cx + 1) / 2;
    const int y = (rect.height() - cy + 1) / 2;
    m_hIcon.paint(&dc, x, y, cx, cy);
    return;
  }
  CDialog::OnPaint(event);
}

void CTessarinDlg::OnFileButton() {
  QStringList files;
  {
    CImageImportDlg dlgFile(theApp.m_strFilter, this);
    if (dlgFile.DoModal() != IDOK) return;
    files = dlgFile.GetPathNames();
  }  // the file dialog goes before the run: nothing of it stays on screen or watches folders
  ConvertPictures(files);
}

void CTessarinDlg::SetControlsEnabled(bool enabled) {
  GetDlgItem(IDC_BUTTON_FILE)->setEnabled(enabled);
  m_comboWidth.EnableWindow(enabled);
  m_comboHeight.EnableWindow(enabled);
  m_comboFormat.EnableWindow(enabled);
  // It takes no click during a run either, and should not look as if it did.
  if (m_pWorkFolderLink != nullptr) m_pWorkFolderLink->setEnabled(enabled);
}

void CTessarinDlg::ConvertPictures(const QStringList& files) {
  if (files.isEmpty()) return;
  if (RefusedByDeviceChoices(files)) return;
  SetControlsEnabled(false);
  UpdateData(false);

  // The canvas shows this run's frames only, over its empty state.
  if (HWND canvas = GetEchoWindow()) canvas->ClearSurface();

  const int format = m_comboFormat.GetCurSel();
  const int height = m_comboHeight.GetCurSel();
  const int width = m_comboWidth.GetCurSel();
  m_strWorkDir = ChooseWorkFolder(theApp.m_strExeDir);
  PrepareWorkFolder(theApp.m_strExeDir, m_strWorkDir);
  m_report =
      ReportFor(files, m_strWorkDir, width + 200, height + 100, static_cast<std::uint8_t>(format));
  // The previous result is no longer what the dialog shows.
  setWindowTitle(m_report.StartTitle(Caption()));
  m_sinceProgress.start();
  {
    InputBlocker busy;
    m_pBusy = &busy;
    // Whatever the closed file dialog covered is painted again before the first frame.
    repaint();
    busy.Pump();
    RunPictures(files, width + 200, height + 100, static_cast<std::uint8_t>(format));
    m_report.SetFrameCount(m_conversion.m_nFrameCount);
    m_pBusy = nullptr;
  }
  m_sinceProgress.invalidate();

  SetControlsEnabled(true);
  UpdateData(true);
  if (m_pWorkFolderLink != nullptr) m_pWorkFolderLink->setVisible(QFileInfo(m_strWorkDir).isDir());
  TellOutcome();
}

void CTessarinDlg::RunPictures(const QStringList& files, int width, int height,
                               std::uint8_t format) {
  if (files.size() == 1) {
    RunConversion(*this, files.front(), width, height, format);
    return;
  }
  // Several files are the frames of one animation, as the command line makes them.
  std::shared_ptr<imaging::SequencePicture> sequence;
  if (const Status status =
          imaging::SequencePicture::Open(files, ConversionThreads(GetThreadCount()), sequence);
      status != Ok) {
    m_conversion.m_nFrameCount = 0;
    m_report.OnRunDone(RunResult::PictureUnreadable, imaging::TakeFailureReason(status));
    return;
  }
  RunConversion(*this, imaging::Picture(std::move(sequence)), width, height, format);
}

ConversionReport CTessarinDlg::ReportFor(const QStringList& files, const QString& workFolder,
                                         int width, int height, std::uint8_t format) {
  if (files.size() == 1) {
    return ConversionReport(files.front(), QFileInfo(files.front()).fileName(), workFolder, width,
                            height, format);
  }
  const QString folder = QFileInfo(files.front()).path();
  return ConversionReport(
      QStringLiteral("The animation of %1 pictures in %2").arg(files.size()).arg(folder),
      QStringLiteral("%1 pictures").arg(files.size()), workFolder, width, height, format);
}

bool CTessarinDlg::RefusedByDeviceChoices(const QStringList& files) {
  const int width = m_comboWidth.GetCurSel() + 200;
  const int height = m_comboHeight.GetCurSel() + 100;
  const auto format = static_cast<std::uint8_t>(m_comboFormat.GetCurSel());
  const QString refusal = DeviceRefusal(GetDeviceChoices(), files, width, height, format);
  if (refusal.isEmpty()) return false;
  m_report = ReportFor(files, GetWorkDirectory(), width, height, format);
  m_report.Refuse(refusal);
  TellOutcome();
  return true;
}

QString CTessarinDlg::Caption() const {
  return Template() != nullptr ? Template()->caption : QStringLiteral("Tessarin");
}

void CTessarinDlg::TellOutcome() {
  const QString caption = Caption();
  setWindowTitle(m_report.Title(caption));
  const QStringList failures = m_report.Failures();
  if (failures.isEmpty()) return;
  QMessageBox box(QMessageBox::Warning, caption, failures.front(), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  if (failures.size() > 1) box.setInformativeText(failures.mid(1).join(QLatin1Char('\n')));
  box.exec();
}

DeviceChoices CTessarinDlg::GetDeviceChoices() const { return m_device.For(GetWorkDirectory()); }

QString CTessarinDlg::GetWorkDirectory() const {
  return m_strWorkDir.isEmpty() ? ChooseWorkFolder(theApp.m_strExeDir) : m_strWorkDir;
}

HWND CTessarinDlg::GetEchoWindow() { return m_staticCanvas.GetWindow(); }

void CTessarinDlg::OnFrameDone(std::uint32_t frameNumber, FrameResult result,
                               const QString& reason) {
  m_report.OnFrameDone(frameNumber, result, reason);
  ShowProgress(frameNumber);
  if (m_pBusy == nullptr) return;
  // The first and the last frame always show; those between as often as the eye follows.
  if (frameNumber <= 1 || frameNumber >= m_conversion.m_nFrameCount) {
    m_pBusy->Pump();
  } else {
    m_pBusy->PumpEvery(kPaintIntervalMs);
  }
}

void CTessarinDlg::ShowProgress(std::uint32_t frameNumber) {
  // The wait's title goes with the first frame; after that no more often than it can be read.
  if (!m_bTitleWaits &&
      (!m_sinceProgress.isValid() || m_sinceProgress.elapsed() < kProgressIntervalMs))
    return;
  m_bTitleWaits = false;
  setWindowTitle(m_report.ProgressTitle(Caption(), frameNumber, m_conversion.m_nFrameCount));
  m_sinceProgress.start();
}

void CTessarinDlg::OpenWorkFolder() {
  const QString folder = GetWorkDirectory();
  QString problem;
  if (!QFileInfo(folder).isDir()) {
    problem = QStringLiteral("%1 is not there yet: the first conversion makes it.");
  } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
    problem = QStringLiteral("%1 could not be shown: no file manager answered.");
  }
  if (problem.isEmpty()) return;
  QMessageBox box(QMessageBox::Information, Caption(), problem.arg(EscapedControls(folder)),
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void CTessarinDlg::OnFramesPacked(const PackedFrames& packed) {
  m_report.SetEncoded(packed.bytes, packed.rawBytes);
}

void CTessarinDlg::OnRunDone(RunResult result, const QString& reason) {
  m_report.OnRunDone(result, reason);
}

void CTessarinDlg::OnWaitForWorkFolder() {
  // The wait holds this thread: the title says why nothing moves until the other run ends.
  m_bTitleWaits = true;
  setWindowTitle(Caption() + QStringLiteral(" — waiting for another conversion into ") +
                 EscapedControls(m_strWorkDir));
  if (m_pBusy != nullptr) m_pBusy->Pump();
}

}  // namespace tessarin
