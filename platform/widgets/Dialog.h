#pragma once
// Dialogs built from templates: the controls laid out in dialog units, members bound to
// controls by ID through data exchange, a system menu of the dialog's own, and the usual
// keyboard (Enter, Escape) and close handling ending the modal run.

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/widgets/DialogTemplate.h"

class QAction;
class QMenu;
class QComboBox;

namespace tessarin {

inline constexpr unsigned SC_CLOSE = 0xF060;

inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_SEPARATOR = 0x0800;

// A control of a dialog, bound by data exchange. Holds no widget until bound.
class CWndControl {
 public:
  virtual ~CWndControl() = default;
  QWidget* GetSafeHwnd() const { return m_pWidget; }
  bool EnableWindow(bool enable = true);
  bool IsWindowEnabled() const;

 protected:
  friend void DDX_Control(class CDataExchange* pDX, int nIDC, CWndControl& control);
  // False when the widget is not of the kind this wrapper drives.
  virtual bool Attach(QWidget* widget);
  QPointer<QWidget> m_pWidget;
};

class CComboBox : public CWndControl {
 public:
  int AddString(const QString& text);  // the new entry's index, or -1
  int SetCurSel(int index);            // the index selected, or -1 (selection cleared)
  int GetCurSel() const;               // -1 for none

 protected:
  bool Attach(QWidget* widget) override;

 private:
  QComboBox* Combo() const;
};

// A static control; the window it draws through is there when the control shows a surface
// (sunken or owner-drawn statics).
class CStatic : public CWndControl {
 public:
  HWND GetWindow() const;
};

// The system menu a dialog keeps for itself: Close, and what the dialog appends.
class CMenu {
 public:
  explicit CMenu(QMenu* menu) : m_pMenu(menu) {}
  bool AppendMenu(unsigned flags, unsigned id = 0, const QString& text = {});
  QMenu* GetMenu() const { return m_pMenu; }

 private:
  QMenu* m_pMenu;
};

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, bool saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CDialog* m_pDlgWnd;
  bool m_bSaveAndValidate;  // true: controls to members; false: members to controls
  bool m_bFailed = false;
};

// Binds a member to the dialog's control nIDC; binding again is harmless.
void DDX_Control(CDataExchange* pDX, int nIDC, CWndControl& control);

using IconLoader = QIcon (*)(int id);

class CDialog : public QDialog {
  Q_OBJECT
 public:
  // Builds the controls of the template (null: an empty dialog). Icon statics ("#128") take
  // their picture from loadIcon.
  explicit CDialog(const DialogTemplate* dialogTemplate, QWidget* parent = nullptr,
                   IconLoader loadIcon = nullptr);
  ~CDialog() override;

  // Runs OnInitDialog, then the dialog modally; the code passed to EndDialog.
  virtual int DoModal();
  void EndDialog(int result);

  QWidget* GetDlgItem(int nID) const;
  bool UpdateData(bool saveAndValidate = true);
  // Null when the template has no system menu.
  CMenu* GetSystemMenu(bool revert = false);
  void SetIcon(const QIcon& icon, bool bigIcon);
  bool IsIconic() const { return isMinimized(); }

  // A system command: from the system menu, or the window being closed.
  virtual void OnSysCommand(unsigned nID, std::intptr_t lParam);
  // Shows the system menu at a point of the dialog (dialog coordinates).
  void ShowSystemMenu(const QPoint& at);

  QSize BaseUnits() const { return m_baseUnits; }
  const DialogTemplate* Template() const { return m_pTemplate; }

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // A button of the dialog was clicked; IDOK and IDCANCEL end it.
  virtual void OnCommand(int nID);
  virtual void OnPaint(QPaintEvent* event);
  // What any window does with a system command.
  void DefaultSysCommand(unsigned nID);

  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* CreateControl(const DialogControl& control, IconLoader loadIcon);

  const DialogTemplate* m_pTemplate;
  QSize m_baseUnits;
  std::map<int, QWidget*> m_controls;
  QMenu* m_pSysMenu = nullptr;
  QWidget* m_pFirstTabStop = nullptr;
  std::unique_ptr<CMenu> m_sysMenu;
};

}  // namespace tessarin
