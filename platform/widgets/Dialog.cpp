/*
 * Turns a DialogTemplate into live Qt widgets and routes their events through overridable
 * handlers. The constructor creates the controls and records them by ID; DoModal then calls
 * OnInitDialog, whose UpdateData(false) lets DoDataExchange bind members to them. Button clicks
 * arrive at OnCommand, while the system menu and window closing go through OnSysCommand, which by
 * default turns Close into the cancel command. OnOK ends the run if UpdateData(true) succeeds, and
 * OnCancel ends it without an exchange.
 */
#include "platform/widgets/Dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>

#include "platform/widgets/SurfaceWidget.h"

namespace tessarin {

namespace {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr std::uint32_t kButtonCheckBox = 0x00000002u;
constexpr std::uint32_t kStaticNoWordWrap = 0x0000000Cu;

QRect ToPixels(const DialogControl& control, QSize baseUnits) {
  return MapDialogRect(QRect(control.x, control.y, control.cx, control.cy), baseUnits);
}

}  // namespace

// Returns whether the control was disabled before the call, not whether the call worked; an
// unbound control also gives false.
bool CWndControl::EnableWindow(bool enable) {
  if (m_pWidget == nullptr) return false;
  const bool wasDisabled = !m_pWidget->isEnabled();
  m_pWidget->setEnabled(enable);
  return wasDisabled;
}

bool CWndControl::IsWindowEnabled() const { return m_pWidget != nullptr && m_pWidget->isEnabled(); }

bool CWndControl::Attach(QWidget* widget) {
  m_pWidget = widget;
  return true;
}

bool CComboBox::Attach(QWidget* widget) {
  if (qobject_cast<QComboBox*>(widget) == nullptr) return false;
  return CWndControl::Attach(widget);
}

// The QPointer turns null when the widget is destroyed, so after that the combo methods return -1
// instead of touching a dead widget.
QComboBox* CComboBox::Combo() const { return qobject_cast<QComboBox*>(m_pWidget.data()); }

int CComboBox::AddString(const QString& text) {
  QComboBox* combo = Combo();
  if (combo == nullptr) return -1;
  // The lists here are unsorted, so a new entry always goes last.
  combo->addItem(text);
  return combo->count() - 1;
}

int CComboBox::SetCurSel(int index) {
  QComboBox* combo = Combo();
  if (combo == nullptr) return -1;
  // An index outside the list clears the selection: with 3 entries, 3 becomes -1, and so does -5.
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  return combo->currentIndex();
}

int CComboBox::GetCurSel() const {
  QComboBox* combo = Combo();
  return combo == nullptr ? -1 : combo->currentIndex();
}

// Window is not a QObject, so this takes dynamic_cast, which can cross from QWidget to Window in
// an object that derives from both. A plain QLabel gives null.
HWND CStatic::GetWindow() const { return dynamic_cast<Window*>(m_pWidget.data()); }

bool CMenu::AppendMenu(unsigned flags, unsigned id, const QString& text) {
  if (m_pMenu == nullptr) return false;
  if (flags & MF_SEPARATOR) {
    m_pMenu->addSeparator();
    return true;
  }
  QAction* action = m_pMenu->addAction(text);
  // The system menu's triggered handler reads this number back and passes it to OnSysCommand.
  action->setData(id);
  return true;
}

// Runs on each UpdateData, in both directions, so a bound control is left alone. A missing ID or a
// widget of the wrong kind sets m_bFailed, which makes UpdateData return false and keeps OnOK from
// closing the dialog.
void DDX_Control(CDataExchange* pDX, int nIDC, CWndControl& control) {
  if (control.m_pWidget != nullptr) return;
  QWidget* widget = pDX->m_pDlgWnd->GetDlgItem(nIDC);
  if (widget == nullptr || !control.Attach(widget)) pDX->m_bFailed = true;
}

CDialog::CDialog(const DialogTemplate* dialogTemplate, QWidget* parent, IconLoader loadIcon)
    : QDialog(parent), m_pTemplate(dialogTemplate) {
  // Without a template there are no controls, no system menu and no computed base units; Enter and
  // Escape still reach OnCommand.
  if (m_pTemplate == nullptr) return;
  Qt::WindowFlags flags =
      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
  if (m_pTemplate->style & WS_SYSMENU)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  setWindowFlags(flags);
  setWindowTitle(m_pTemplate->caption);

  const QFont font = DialogFont(*m_pTemplate);
  // Set before any child exists: the controls inherit this font, and CreateControl measures combo
  // boxes and labels with it.
  setFont(font);
  m_baseUnits = DialogBaseUnits(font);
  // The fixed width must be in place before the controls are created, because CreateControl uses
  // width() to limit how far a label may grow.
  setFixedSize(MapDialogRect(QRect(0, 0, m_pTemplate->cx, m_pTemplate->cy), m_baseUnits).size());

  QWidget* previous = nullptr;
  for (const DialogControl& control : m_pTemplate->controls) {
    QWidget* widget = CreateControl(control, loadIcon);
    // Controls with ID -1 cannot be looked up. When an ID occurs twice, emplace keeps the first
    // widget, and GetDlgItem returns that one.
    if (control.id != -1) m_controls.emplace(control.id, widget);
    widget->setEnabled(!(control.style & WS_DISABLED));
    widget->setVisible(control.style & WS_VISIBLE);
    if (control.style & WS_TABSTOP) {
      widget->setFocusPolicy(Qt::StrongFocus);
      // Chains the tab stops in template order; the first of them is also where DoModal puts the
      // focus.
      if (previous != nullptr) setTabOrder(previous, widget);
      if (previous == nullptr) m_pFirstTabStop = widget;
      previous = widget;
    } else {
      widget->setFocusPolicy(Qt::NoFocus);
    }
  }

  if (m_pTemplate->style & WS_SYSMENU) {
    m_pSysMenu = new QMenu(this);
    QAction* close = m_pSysMenu->addAction(tr("&Close"));
    close->setData(SC_CLOSE);
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // The wrapper borrows the menu; the QMenu itself is owned by the dialog as its child.
    m_sysMenu = std::make_unique<CMenu>(m_pSysMenu);
    connect(m_pSysMenu, &QMenu::triggered, this,
            [this](QAction* action) { OnSysCommand(action->data().toUInt(), 0); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(shortcut, &QShortcut::activated, this, [this] { ShowSystemMenu(QPoint(0, 0)); });
  }
}

CDialog::~CDialog() = default;

// Returns a child widget owned by the dialog. Class names other than BUTTON and COMBOBOX are
// treated as statics.
QWidget* CDialog::CreateControl(const DialogControl& control, IconLoader loadIcon) {
  const QRect geometry = ToPixels(control, m_baseUnits);
  QWidget* widget = nullptr;
  if (control.className == QLatin1String("BUTTON")) {
    const std::uint32_t type = control.style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX || type == kButtonCheckBox) {
      widget = new QCheckBox(control.text, this);
    } else {
      auto* button = new QPushButton(control.text, this);
      // Enter is routed by the dialog itself, as the template's default button says.
      button->setAutoDefault(false);
      widget = button;
    }
    // Copied so that the lambda, which runs long after this call, holds the ID by value.
    const int id = control.id;
    connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked, this,
            [this, id] { OnCommand(id); });
    widget->setGeometry(geometry);
  } else if (control.className == QLatin1String("COMBOBOX")) {
    auto* combo = new QComboBox(this);
    combo->setMaxVisibleItems(30);
    // The template's height covers the dropped list; the closed box is as tall as its font.
    widget = combo;
    widget->setGeometry(geometry.x(), geometry.y(), geometry.width(), combo->sizeHint().height());
  } else {
    const std::uint32_t type = control.style & SS_TYPEMASK;
    if (type == SS_ICON) {
      auto* label = new QLabel(this);
      bool numbered = false;
      // "#128" gives 128 with numbered set; "#abc" leaves numbered false, and the label stays
      // without a picture.
      const int iconId = control.text.startsWith(u'#') ? control.text.mid(1).toInt(&numbered) : 0;
      if (numbered && loadIcon != nullptr) {
        // An icon static sizes itself to the icon, whatever the template says.
        const int side = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
        label->setPixmap(loadIcon(iconId).pixmap(side, side));
        label->setGeometry(geometry.x(), geometry.y(), side, side);
      } else {
        label->setGeometry(geometry);
      }
      // CStatic::GetWindow relies on this kind of widget being created here.
      widget = label;
    } else if (type == SS_OWNERDRAW || (control.style & SS_SUNKEN)) {
      widget = new SurfaceWidget(this);
      widget->setGeometry(geometry);
    } else {
      auto* label = new QLabel(control.text, this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      QRect area = geometry;
      const QFontMetrics metrics = label->fontMetrics();
      if (area.height() < 2 * metrics.height()) {
        // A one-line label was measured for the font the template names; with another font
        // its text may run longer, so the label grows to the right instead of clipping.
        label->setWordWrap(false);
        // Growth stops at the dialog's right edge: in a dialog 300 pixels wide, a label at x 200
        // with width 60 and text 130 long gets min(130, 100) = 100.
        const int needed = qMin(metrics.horizontalAdvance(control.text), width() - area.x());
        area.setWidth(qMax(area.width(), needed));
      } else {
        label->setWordWrap(type != kStaticNoWordWrap);
      }
      label->setGeometry(area);
      widget = label;
    }
  }
  return widget;
}

int CDialog::DoModal() {
  // True from OnInitDialog: the focus goes to the first control that takes it.
  if (OnInitDialog() && m_pFirstTabStop != nullptr) m_pFirstTabStop->setFocus();
  return exec();
}

void CDialog::EndDialog(int result) { done(result); }

QWidget* CDialog::GetDlgItem(int nID) const {
  const auto it = m_controls.find(nID);
  return it == m_controls.end() ? nullptr : it->second;
}

// Returns false if any exchange step failed, though the remaining steps have still run.
bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return !exchange.m_bFailed;
}

CMenu* CDialog::GetSystemMenu(bool /*revert*/) { return m_sysMenu.get(); }

void CDialog::SetIcon(const QIcon& icon, bool /*bigIcon*/) {
  // One icon serves every size here; the window system picks the size it shows.
  setWindowIcon(icon);
}

void CDialog::ShowSystemMenu(const QPoint& at) {
  if (m_pSysMenu != nullptr) m_pSysMenu->popup(mapToGlobal(at));
}

void CDialog::OnSysCommand(unsigned nID, std::intptr_t /*lParam*/) { DefaultSysCommand(nID); }

void CDialog::DefaultSysCommand(unsigned nID) {
  // Close ends a dialog as Cancel does; moving and sizing belong to the window manager.
  if ((nID & 0xFFF0u) == SC_CLOSE) OnCommand(kIdCancel);
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

// An override that skips this call leaves its members unbound until the next UpdateData. Returning
// false keeps DoModal from setting the focus.
bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(kIdOk);
}

void CDialog::OnCancel() { EndDialog(kIdCancel); }

// Other IDs do nothing here; a derived dialog handles its own buttons by overriding this.
void CDialog::OnCommand(int nID) {
  if (nID == kIdOk) OnOK();
  if (nID == kIdCancel) OnCancel();
}

void CDialog::OnPaint(QPaintEvent* event) { QDialog::paintEvent(event); }

void CDialog::paintEvent(QPaintEvent* event) { OnPaint(event); }

void CDialog::keyPressEvent(QKeyEvent* event) {
  // Shift and the keypad flag still count as plain keys; Ctrl+Enter, for one, goes to QDialog.
  if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
    QDialog::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Enter presses the focused push button, else the default button (IDOK when none).
      if (auto* button = qobject_cast<QPushButton*>(focusWidget());
          button != nullptr && button->isEnabled()) {
        button->click();
        return;
      }
      int defaultId = kIdOk;
      if (m_pTemplate != nullptr) {
        for (const DialogControl& control : m_pTemplate->controls) {
          if (control.className == QLatin1String("BUTTON") &&
              (control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            // There is no break, so with several default buttons the last one in the template
            // wins.
            defaultId = control.id;
          }
        }
      }
      if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(defaultId))) {
        // A disabled default button swallows Enter. The command is sent directly just when no
        // button with that ID exists.
        if (button->isEnabled()) button->click();
      } else {
        OnCommand(defaultId);
      }
      return;
    }
    case Qt::Key_Escape:
      // Goes straight to the command, so Escape cancels even if the Cancel button is absent or
      // disabled.
      OnCommand(kIdCancel);
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void CDialog::closeEvent(QCloseEvent* event) {
  // Closing the window is the system menu's Close; the command decides whether it ends.
  event->ignore();
  OnSysCommand(SC_CLOSE, 0);
}

void CDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (m_pSysMenu == nullptr) {
    QDialog::contextMenuEvent(event);
    return;
  }
  // The background and the static controls on it; the controls one works with keep the click.
  for (QWidget* child = childAt(event->pos()); child != nullptr && child != this;
       child = child->parentWidget()) {
    // Walking up the parents matters because childAt may return an inner part of a control, such
    // as a piece of a combo box.
    if (child->focusPolicy() != Qt::NoFocus) {
      event->ignore();
      return;
    }
  }
  m_pSysMenu->popup(event->globalPos());
  event->accept();
}

}  // namespace tessarin
