#include "app/TessarinDlg.h"

#include <QPainter>
#include <QStyle>

#include "app/AboutDlg.h"
#include "app/TessarinApp.h"
#include "engine/OutputStream.h"
#include "picker/ImageImportDlg.h"
#include "res/Icons.h"
#include "res/Resources.h"

namespace tessarin {

CTessarinDlg::CTessarinDlg(QWidget* parent)
    : CDialog(FindDialogTemplate(IDD_MAIN_DIALOG), parent, &LoadResourceIcon),
      m_hIcon(LoadResourceIcon(IDR_MAINFRAME)) {}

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
  CDialog::OnCommand(nID);
}

void CTessarinDlg::OnSysCommand(unsigned nID, std::intptr_t lParam) {
  if ((nID & 0xFFF0u) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout(this);
    dlgAbout.DoModal();
    return;
  }
  CDialog::OnSysCommand(nID, lParam);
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
  CImageImportDlg dlgFile(theApp.m_strFilter, this);
  if (dlgFile.DoModal() != IDOK) return;

  QWidget* fileButton = GetDlgItem(IDC_BUTTON_FILE);
  fileButton->setEnabled(false);
  m_comboWidth.EnableWindow(false);
  m_comboHeight.EnableWindow(false);
  m_comboFormat.EnableWindow(false);
  UpdateData(false);

  const QString path = dlgFile.GetPathName();
  const int format = m_comboFormat.GetCurSel();
  const int height = m_comboHeight.GetCurSel();
  const int width = m_comboWidth.GetCurSel();
  RunConversion(*this, path, width + 200, height + 100, static_cast<std::uint8_t>(format));

  CloseOutputStream();

  fileButton->setEnabled(true);
  m_comboWidth.EnableWindow(true);
  m_comboHeight.EnableWindow(true);
  m_comboFormat.EnableWindow(true);
  UpdateData(true);
}

QString CTessarinDlg::GetWorkDirectory() const {
  return theApp.m_strExeDir + QStringLiteral("work");
}

HWND CTessarinDlg::GetEchoWindow() { return m_staticCanvas.GetWindow(); }

void CTessarinDlg::OnFrameDone(std::uint32_t /*frameNumber*/, FrameResult /*result*/,
                               const QString& /*reason*/) {
  // The run holds the event loop until it ends; showing each frame as it lands needs a
  // paint of its own.
  if (QWidget* canvas = m_staticCanvas.GetSafeHwnd()) canvas->repaint();
}

}  // namespace tessarin
