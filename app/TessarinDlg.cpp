#include "app/TessarinDlg.h"

#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QStyle>

#include "app/AboutDlg.h"
#include "app/DeviceDlg.h"
#include "app/TessarinApp.h"
#include "app/WorkFolderChoice.h"
#include "picker/ImageImportDlg.h"
#include "platform/Paths.h"
#include "platform/widgets/InputBlocker.h"
#include "res/Icons.h"
#include "res/Resources.h"

namespace tessarin {

namespace {
// How often the dialog repaints while a run goes on; each frame lands on the canvas anyway.
constexpr int kPaintIntervalMs = 40;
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
    pSysMenu->AppendMenu(MF_STRING, IDM_DEVICE, LoadResourceString(IDS_DEVICE));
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
  QString path;
  int chosenCount = 0;
  {
    CImageImportDlg dlgFile(theApp.m_strFilter, this);
    if (dlgFile.DoModal() != IDOK) return;
    path = dlgFile.GetPathName();
    chosenCount = dlgFile.ChosenCount();
  }  // the file dialog goes before the run: nothing of it stays on screen or watches folders
  ConvertPicture(path, chosenCount);
}

void CTessarinDlg::ConvertPicture(const QString& path, int chosenCount) {
  if (RefusedByDeviceChoices(path, chosenCount)) return;
  QWidget* fileButton = GetDlgItem(IDC_BUTTON_FILE);
  fileButton->setEnabled(false);
  m_comboWidth.EnableWindow(false);
  m_comboHeight.EnableWindow(false);
  m_comboFormat.EnableWindow(false);
  UpdateData(false);

  // The canvas shows this run's frames only, over its empty state.
  if (HWND canvas = GetEchoWindow()) canvas->ClearSurface();

  const int format = m_comboFormat.GetCurSel();
  const int height = m_comboHeight.GetCurSel();
  const int width = m_comboWidth.GetCurSel();
  m_strWorkDir = ChooseWorkFolder(theApp.m_strExeDir);
  PrepareWorkFolder(theApp.m_strExeDir, m_strWorkDir);
  m_report = ConversionReport(path, chosenCount, m_strWorkDir, width + 200, height + 100);
  {
    InputBlocker busy;
    m_pBusy = &busy;
    // Whatever the closed file dialog covered is painted again before the first frame.
    repaint();
    busy.Pump();
    RunConversion(*this, path, width + 200, height + 100, static_cast<std::uint8_t>(format));
    m_report.SetFrameCount(m_conversion.m_nFrameCount);
    m_pBusy = nullptr;
  }

  fileButton->setEnabled(true);
  m_comboWidth.EnableWindow(true);
  m_comboHeight.EnableWindow(true);
  m_comboFormat.EnableWindow(true);
  UpdateData(true);
  TellOutcome();
}

bool CTessarinDlg::RefusedByDeviceChoices(const QString& path, int chosenCount) {
  const int width = m_comboWidth.GetCurSel() + 200;
  const int height = m_comboHeight.GetCurSel() + 100;
  const QString refusal = DeviceRefusal(GetDeviceChoices(), path, width, height,
                                        static_cast<std::uint8_t>(m_comboFormat.GetCurSel()));
  if (refusal.isEmpty()) return false;
  m_report = ConversionReport(path, chosenCount, GetWorkDirectory(), width, height);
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
  if (m_bTitleWaits) {
    m_bTitleWaits = false;
    setWindowTitle(Caption());
  }
  if (m_pBusy == nullptr) return;
  // The first and the last frame always show; those between as often as the eye follows.
  if (frameNumber <= 1 || frameNumber >= m_conversion.m_nFrameCount) {
    m_pBusy->Pump();
  } else {
    m_pBusy->PumpEvery(kPaintIntervalMs);
  }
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
