/*
 * Builds the dialog from the IDD_ABOUTBOX template through CDialog, then sets the IDR_MAINFRAME
 * icon on its window.
 */
#include "app/AboutDlg.h"

#include "res/Icons.h"
#include "res/Resources.h"

namespace tessarin {

CAboutDlg::CAboutDlg(QWidget* parent)
    : CDialog(FindDialogTemplate(IDD_ABOUTBOX), parent, &LoadResourceIcon) {
  setWindowIcon(LoadResourceIcon(IDR_MAINFRAME));
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

}  // namespace tessarin
