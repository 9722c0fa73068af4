#pragma once
// The device window: every choice of tessarin-convert that readies a conversion for a device,
// each with a line saying what it does, checked as the command line checks it.

#include <QDialog>

#include <optional>

#include "app/DeviceSettings.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tessarin {

class CDeviceDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CDeviceDlg(const DeviceWindowChoices& choices, QWidget* parent = nullptr);

  // What the controls show; valid only while Problem() is empty.
  DeviceWindowChoices Choices() const;
  // Why the controls give no usable choices (the first problem found); empty when they do.
  QString Problem() const;
  // Shows `choices`.
  void Show(const DeviceWindowChoices& choices);

 private:
  QWidget* MakeFrameGroup();
  QWidget* MakePictureGroup();
  QWidget* MakeLogoGroup();
  QWidget* MakeCodecGroup();
  QWidget* MakeFilesGroup();
  // A row of `form`: the label, the control, and beneath it what the choice does.
  void AddRow(QFormLayout* form, const QString& label, QWidget* control, const QString& about);
  void ShowBackground();
  void PickBackground();
  void Recheck();
  // Key frames and the raw file mean something only for encoded frames.
  void ShowCompression();

  QCheckBox* m_checkSwap = nullptr;
  QCheckBox* m_checkBgr = nullptr;
  QComboBox* m_comboFit = nullptr;
  QPushButton* m_buttonBackground = nullptr;
  QPushButton* m_buttonNoBackground = nullptr;
  QComboBox* m_comboDither = nullptr;
  QCheckBox* m_checkAutoOrient = nullptr;
  QCheckBox* m_checkColourManaged = nullptr;
  QCheckBox* m_checkLinear = nullptr;
  QLineEdit* m_editName = nullptr;
  QLineEdit* m_editQualifier = nullptr;
  QComboBox* m_comboAlign = nullptr;
  QCheckBox* m_checkHeader = nullptr;
  QComboBox* m_comboCompress = nullptr;
  QSpinBox* m_spinKeyEvery = nullptr;
  QCheckBox* m_checkRaw = nullptr;
  QCheckBox* m_checkTiming = nullptr;
  QCheckBox* m_checkContactSheet = nullptr;
  QLineEdit* m_editMaxBytes = nullptr;
  QLabel* m_staticProblem = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
  std::optional<QRgb> m_background;
};

}  // namespace tessarin
