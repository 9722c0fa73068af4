#pragma once
// The file-open dialog the picture is chosen in: Qt's own file dialog widgets with a preview
// pane at their right (a label with the file name, the preview, and a check box) that
// follows every change of selection and empties on every change of folder.

#include <QFileDialog>
#include <QItemSelectionModel>
#include <QPointer>
#include <QString>

#include <map>
#include <vector>

class QCheckBox;
class QLabel;

namespace tessarin {

class CImagePreviewStatic;

class CImageImportDlg : public QFileDialog {
  Q_OBJECT
 public:
  // filter in the class library's form, "Picture File(*.jpg;*.bmp)|*.jpg;*.bmp||".
  explicit CImageImportDlg(const QString& filter, QWidget* parent = nullptr);
  ~CImageImportDlg() override;

  // IDOK when a file (or several) was chosen, IDCANCEL otherwise.
  int DoModal();
  // After IDOK: the chosen file's full path, or the folder alone when several were chosen.
  // Empty when nothing was chosen.
  QString GetPathName() const { return m_strPathName; }
  // After IDOK: the chosen files' full paths, in the order the dialog lists them.
  const QStringList& GetPathNames() const { return m_strPathNames; }

  // Shows name (bare, with extension, or empty) in the label and previews the file of that
  // name in the current folder.
  void PreviewFile(const QString& name);

  // Watches the views' shared selection model while attached; every item whose selection
  // or current state changes is previewed by the owner.
  class CHookShellWnd {
   public:
    CHookShellWnd() = default;
    ~CHookShellWnd() { UnsubclassWindow(); }
    CHookShellWnd(const CHookShellWnd&) = delete;
    CHookShellWnd& operator=(const CHookShellWnd&) = delete;

    bool SubclassWindow(QItemSelectionModel* view);
    void UnsubclassWindow();
    QItemSelectionModel* GetSafeHwnd() const { return m_hWnd; }

    CImageImportDlg* m_pOwner = nullptr;

   private:
    void OnNotify(const QItemSelection& items);
    void OnNotify(const QModelIndex& item);

    QPointer<QItemSelectionModel> m_hWnd;
    std::vector<QMetaObject::Connection> m_connections;
  };

  // The pane's parts, for whoever checks or shows them.
  QWidget* ChildTemplate() const { return m_pChild; }
  CImagePreviewStatic* PreviewControl() const { return m_staticPreview; }
  QLabel* FileNameLabel() const;
  QCheckBox* PreviewCheck() const { return m_checkPreview; }
  const QString& FileName() const { return m_strFileName; }

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class CChildTemplate;
  enum : int { CDN_SELCHANGE = -602, CDN_FOLDERCHANGE = -603 };

  void OnNotify(int code, const QString& currentPath = {});
  void DoDataExchange(bool saveAndValidate);
  bool UpdateData(bool saveAndValidate = true);
  bool OnInitDialog();
  void OnCheckPreview();
  long OnPreviewReset(unsigned long wParam, long lParam);
  QWidget* GetDlgItem(int id) const;
  void BuildChildTemplate();
  QStringList ChosenFiles() const;
  QStringList InListedOrder(QStringList files) const;
  QModelIndex ShownFolder() const;
  void WidenForColumns();

  CImagePreviewStatic* m_staticPreview = nullptr;
  QString m_strFileName;
  CHookShellWnd m_shellHook;
  QCheckBox* m_checkPreview = nullptr;

  QWidget* m_pChild = nullptr;  // the pane, parent of the controls below
  std::map<int, QWidget*> m_controls;
  bool m_bInitDone = false;
  QString m_strPathName;
  QStringList m_strPathNames;
  QString m_strFolderShown;  // the folder the pane was last emptied for
};

}  // namespace tessarin
