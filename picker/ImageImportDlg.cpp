#include "picker/ImageImportDlg.h"

#include <QAbstractFileIconProvider>
#include <QCheckBox>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

#include "picker/ImagePreviewStatic.h"
#include "platform/widgets/DialogTemplate.h"
#include "platform/widgets/FileFilter.h"
#include "res/Resources.h"

namespace tessarin {

// The window of the child template: the preview control's parent, so the control's reset
// message arrives here and goes to the dialog's handler.
class CChildTemplate : public QWidget {
 public:
  CChildTemplate(CImageImportDlg* owner, QWidget* parent) : QWidget(parent), m_pOwner(owner) {}

 protected:
  bool event(QEvent* event) override {
    if (event->type() == WM_PREVIEW_RESET) {
      m_pOwner->OnPreviewReset(0, 0);
      event->accept();
      return true;
    }
    return QWidget::event(event);
  }

 private:
  CImageImportDlg* m_pOwner;
};

namespace {

QString ItemName(const QModelIndex& item) {
  if (!item.isValid()) return {};
  return QFileInfo(item.data(QFileSystemModel::FilePathRole).toString()).fileName();
}

}  // namespace

CImageImportDlg::CImageImportDlg(const QString& filter, QWidget* parent) : QFileDialog(parent) {
  // Qt's own widgets: the pane goes into their layout, which a desktop's dialog has not.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFiles);
  setNameFilters(NameFiltersFromFilter(filter));
  // A camera's PHOTO.JPG must show under *.jpg, whatever the file system thinks of case.
  setFilter(this->filter() & ~QDir::CaseSensitive);
  BuildChildTemplate();
}

CImageImportDlg::~CImageImportDlg() = default;

void CImageImportDlg::BuildChildTemplate() {
  const DialogTemplate* child = FindDialogTemplate(IDD_IMPORT_TEMPLATE);
  auto* grid = qobject_cast<QGridLayout*>(layout());
  if (child == nullptr || grid == nullptr) return;

  m_pChild = new CChildTemplate(this, this);
  m_pChild->setObjectName(QStringLiteral("importTemplate"));
  const QFont font = DialogFont(*child);
  m_pChild->setFont(font);
  const QSize baseUnits = DialogBaseUnits(font);

  // The standard controls take the place of stc32; the pane is what lies right of it.
  int left = 0;
  for (const DialogControl& control : child->controls) {
    if (control.id == stc32) left = control.x + control.cx;
  }
  const QRect pane = MapDialogRect(QRect(0, 0, child->cx - left, child->cy), baseUnits);
  m_pChild->setFixedSize(pane.size());

  for (const DialogControl& control : child->controls) {
    if (control.id == stc32) continue;
    QWidget* widget = nullptr;
    if (control.className == QLatin1String("STATIC") &&
        (control.style & SS_TYPEMASK) == SS_OWNERDRAW) {
      widget = new CImagePreviewStatic(m_pChild);
    } else if (control.className == QLatin1String("BUTTON") &&
               (control.style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
      widget = new QCheckBox(control.text, m_pChild);
    } else {
      auto* label = new QLabel(control.text, m_pChild);
      // File names are shown as they are, never read as markup.
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
      widget = label;
    }
    QRect geometry =
        MapDialogRect(QRect(control.x - left, control.y, control.cx, control.cy), baseUnits);
    if (qobject_cast<QLabel*>(widget) != nullptr) {
      // A name in another script may need a taller line than the template's font; the label
      // grows upwards, away from the preview below it.
      const int lineHeight = LineHeight(font);
      if (geometry.height() < lineHeight) geometry.setTop(geometry.bottom() + 1 - lineHeight);
    }
    widget->setGeometry(geometry);
    if ((control.style & WS_TABSTOP) == 0) widget->setFocusPolicy(Qt::NoFocus);
    widget->setVisible((control.style & WS_VISIBLE) != 0);
    m_controls[control.id] = widget;
  }
  grid->addWidget(m_pChild, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);

  // Bound from the start, so that the pane works whether or not the dialog was shown.
  m_staticPreview = qobject_cast<CImagePreviewStatic*>(GetDlgItem(IDC_STATIC_PREVIEW));
  m_checkPreview = qobject_cast<QCheckBox*>(GetDlgItem(IDC_CHECK_PREVIEW));
  if (m_checkPreview != nullptr) {
    connect(m_checkPreview, &QCheckBox::clicked, this, [this] { OnCheckPreview(); });
  }
  connect(this, &QFileDialog::directoryEntered, this,
          [this](const QString&) { OnNotify(CDN_FOLDERCHANGE); });
  // A folder whose path is typed into the name edit is opened without directoryEntered.
  if (auto* model = findChild<QFileSystemModel*>()) {
    connect(model, &QFileSystemModel::rootPathChanged, this,
            [this](const QString&) { OnNotify(CDN_FOLDERCHANGE); });
  }
  connect(this, &QFileDialog::currentChanged, this,
          [this](const QString& path) { OnNotify(CDN_SELCHANGE, path); });
}

QWidget* CImageImportDlg::GetDlgItem(int id) const {
  const auto it = m_controls.find(id);
  return it != m_controls.end() ? it->second : nullptr;
}

QModelIndex CImageImportDlg::ShownFolder() const {
  const auto* view = findChild<QListView*>(QStringLiteral("listView"));
  return view != nullptr ? view->rootIndex() : QModelIndex();
}

QLabel* CImageImportDlg::FileNameLabel() const {
  return qobject_cast<QLabel*>(GetDlgItem(IDC_STATIC_FILENAME));
}

void CImageImportDlg::DoDataExchange(bool saveAndValidate) {
  m_staticPreview = qobject_cast<CImagePreviewStatic*>(GetDlgItem(IDC_STATIC_PREVIEW));
  if (QLabel* label = FileNameLabel()) {
    if (saveAndValidate) {
      m_strFileName = label->text();
    } else {
      label->setText(m_strFileName);
    }
  }
  m_checkPreview = qobject_cast<QCheckBox*>(GetDlgItem(IDC_CHECK_PREVIEW));
}

bool CImageImportDlg::UpdateData(bool saveAndValidate) {
  DoDataExchange(saveAndValidate);
  return true;
}

bool CImageImportDlg::OnInitDialog() {
  UpdateData(false);
  if (m_staticPreview != nullptr) m_staticPreview->InitGraphics();
  m_shellHook.m_pOwner = this;
  return true;
}

void CImageImportDlg::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  if (m_bInitDone) return;
  m_bInitDone = true;
  WidenForColumns();
  OnInitDialog();
  // The first folder shown is a folder change too, though Qt reports none.
  OnNotify(CDN_FOLDERCHANGE);
}

int CImageImportDlg::DoModal() {
  return exec() == QDialog::Accepted && !m_strPathName.isEmpty() ? IDOK : IDCANCEL;
}

void CImageImportDlg::done(int result) {
  const QStringList chosen =
      result == QDialog::Accepted ? InListedOrder(ChosenFiles()) : QStringList();
  m_strPathNames = chosen;
  m_strPathName = chosen.size() == 1  ? chosen.front()
                  : chosen.size() > 1 ? directory().absolutePath()
                                      : QString();
  // Nothing of the dialog stays on screen once it has closed: the name edit's completions
  // close with it.
  for (QCompleter* completer : findChildren<QCompleter*>()) {
    if (QWidget* popup = completer->popup(); popup != nullptr) popup->hide();
  }
  // The pictures of the pane are of no use once the choice is made.
  if (m_staticPreview != nullptr) m_staticPreview->ReleasePictures();
  QFileDialog::done(result);
}

void CImageImportDlg::WidenForColumns() {
  auto* tree = findChild<QTreeView*>(QStringLiteral("treeView"));
  if (tree == nullptr) return;
  QHeaderView* header = tree->header();
  if (header->count() < 4) return;
  // Qt sizes the columns for "128.88 GB", "mp3Folder" and "10/29/81 02:02PM", while its
  // cells say "953.67 MiB", "JPEG image" and the locale's date and time: room for texts as
  // long as those, with the margins a cell and a header keep around them.
  QStringList types{QAbstractFileIconProvider().type(QFileInfo(directory().absolutePath()))};
  const QMimeDatabase mimeTypes;
  for (const QString& filter : nameFilters()) {
    // "Picture File (*.jpg *.bmp)": the patterns are in the last parentheses.
    const qsizetype open = filter.lastIndexOf(u'(');
    const QString patterns = filter.mid(open + 1).chopped(filter.endsWith(u')') ? 1 : 0);
    for (const QString& pattern : patterns.split(u' ', Qt::SkipEmptyParts)) {
      types << mimeTypes
                   .mimeTypeForFile(QStringLiteral("x") + pattern.mid(1),
                                    QMimeDatabase::MatchExtension)
                   .comment();
    }
  }
  const QStringList samples[] = {
      {QLocale::system().formattedDataSize(qint64{999'990'000})},
      types,
      {QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 48, 58)),
                                  QLocale::ShortFormat)},
  };
  const QFontMetrics metrics(tree->font());
  const int margins =
      2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1) +
      2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  int columns = header->isSectionHidden(0) ? 0 : header->sectionSize(0);
  for (int section = 1; section <= 3; ++section) {
    int needed = 0;
    for (const QString& text : samples[section - 1])
      needed = qMax(needed, metrics.horizontalAdvance(text) + margins);
    if (header->isSectionHidden(section)) continue;
    if (header->sectionSize(section) < needed) header->resizeSection(section, needed);
    columns += header->sectionSize(section);
  }
  const int missing = columns - tree->viewport()->width();
  if (missing > 0) resize(width() + missing, height());
}

QStringList CImageImportDlg::ChosenFiles() const {
  // What the views have selected is what the user chose. Qt's answer comes from parsing the
  // file-name edit when nothing is selected, and that text may be stale (the selection was
  // taken back) or split at quotes inside a name; so it counts only where it agrees with the
  // views, and otherwise the edit's text is taken whole, as the name it shows.
  const auto* view = findChild<QListView*>(QStringLiteral("listView"));
  QItemSelectionModel* selection = view != nullptr ? view->selectionModel() : nullptr;
  if (selection == nullptr) return {};
  QStringList inView;
  for (const QModelIndex& row : selection->selectedRows()) {
    const QFileInfo info(row.data(QFileSystemModel::FilePathRole).toString());
    if (info.isFile()) inView.append(info.absoluteFilePath());
  }
  const QSet<QString> selected(inView.cbegin(), inView.cend());
  QStringList chosen;
  for (const QString& file : selectedFiles()) {
    const QString path = QFileInfo(file).absoluteFilePath();
    if (selected.contains(path) && !chosen.contains(path)) chosen.append(path);
  }
  if (chosen.isEmpty()) chosen = inView;
  if (chosen.isEmpty()) {
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = edit != nullptr ? edit->text() : QString();
    const QFileInfo typed(directory(), text);
    if (!text.isEmpty() && typed.isFile()) chosen.append(typed.absoluteFilePath());
  }
  return chosen;
}

QStringList CImageImportDlg::InListedOrder(QStringList files) const {
  // Several pictures become one animation: its frames go as the user saw the files listed,
  // not in the order they were clicked. The views show the model's rows in its sorted order.
  const auto* view = findChild<QListView*>(QStringLiteral("listView"));
  const auto* model =
      view != nullptr ? qobject_cast<const QFileSystemModel*>(view->model()) : nullptr;
  if (model == nullptr) return files;
  std::stable_sort(files.begin(), files.end(), [model](const QString& a, const QString& b) {
    return model->index(a).row() < model->index(b).row();
  });
  return files;
}

void CImageImportDlg::OnNotify(int code, const QString& currentPath) {
  switch (code) {
    case CDN_FOLDERCHANGE: {
      // Opening a folder is told twice (a new root, then directoryEntered), and the
      // dialog's own set-up changes folders before the pane is there.
      const QString folder = directory().absolutePath();
      if (!m_bInitDone || folder == m_strFolderShown) break;
      m_strFolderShown = folder;
      if (m_shellHook.GetSafeHwnd() != nullptr) m_shellHook.UnsubclassWindow();
      if (const auto* view = findChild<QListView*>(QStringLiteral("listView"))) {
        m_shellHook.SubclassWindow(view->selectionModel());
      }
      PreviewFile(QString());
      break;
    }
    case CDN_SELCHANGE:
      // A folder or no item at all names no picture: the preview empties.
      PreviewFile(currentPath.isEmpty() ? QString() : QFileInfo(currentPath).fileName());
      break;
    default:
      break;
  }
}

void CImageImportDlg::PreviewFile(const QString& name) {
  m_strFileName = name;
  // The separator goes in also for an empty name: the folder itself then fails to load.
  const QString path = directory().absolutePath() + QLatin1Char('/') + m_strFileName;
  if (m_staticPreview != nullptr) m_staticPreview->LoadPreview(path);
  UpdateData(false);
}

void CImageImportDlg::OnCheckPreview() {
  if (m_staticPreview != nullptr) m_staticPreview->RefreshPreview();
  UpdateData(false);
}

long CImageImportDlg::OnPreviewReset(unsigned long, long) {
  if (m_checkPreview != nullptr) m_checkPreview->setChecked(false);
  return 1;
}

bool CImageImportDlg::CHookShellWnd::SubclassWindow(QItemSelectionModel* view) {
  if (view == nullptr || m_hWnd != nullptr) return false;
  m_hWnd = view;
  m_connections.push_back(
      QObject::connect(view, &QItemSelectionModel::currentChanged, view,
                       [this](const QModelIndex& current, const QModelIndex& previous) {
                         OnNotify(previous);
                         OnNotify(current);
                       }));
  m_connections.push_back(
      QObject::connect(view, &QItemSelectionModel::selectionChanged, view,
                       [this](const QItemSelection& selected, const QItemSelection& deselected) {
                         OnNotify(deselected);
                         OnNotify(selected);
                       }));
  return true;
}

void CImageImportDlg::CHookShellWnd::UnsubclassWindow() {
  for (const auto& connection : m_connections) QObject::disconnect(connection);
  m_connections.clear();
  m_hWnd = nullptr;
}

void CImageImportDlg::CHookShellWnd::OnNotify(const QItemSelection& items) {
  // One item is named; a change of many at once (select all, a range) concerns no single
  // item, as a list view reports it.
  QModelIndex single;
  int count = 0;
  for (const QItemSelectionRange& range : items) {
    for (int row = range.top(); row <= range.bottom() && count < 2; ++row) {
      const QModelIndex item = range.model()->index(row, 0, range.parent());
      if (count == 0 || item != single) {
        single = item;
        ++count;
      }
    }
  }
  if (count == 0) return;
  OnNotify(count == 1 ? single : QModelIndex());
}

void CImageImportDlg::CHookShellWnd::OnNotify(const QModelIndex& item) {
  if (m_pOwner == nullptr) return;
  // Items of the folder just left lose their selection after the new one is shown: they are
  // listed no more.
  if (item.isValid() && item.parent() != m_pOwner->ShownFolder()) return;
  m_pOwner->PreviewFile(ItemName(item));
}

}  // namespace tessarin
