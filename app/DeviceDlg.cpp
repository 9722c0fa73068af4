/*
 * Shows a DeviceWindowChoices in a dialog and reads one back from its controls. The constructor
 * builds the groups first, then the problem line and the buttons, and calls Show last, because
 * Show and the Recheck it runs touch all of them. The widgets hold the edited state, apart from
 * the background colour, which lives in m_background and is only mirrored by its button. Edits to
 * the three text fields run Recheck, which disables OK while Problem finds something, and a change
 * of compression runs ShowCompression.
 */
#include "app/DeviceDlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "engine/device/DeviceChecks.h"

namespace tessarin {

namespace {

// The box has no parent yet; it gets one when the layout it is put into belongs to a widget. The
// object name must be set before AddRow, which derives the name of the explaining label from it.
QCheckBox* CheckBox(const char* name, const QString& text) {
  auto* box = new QCheckBox(text);
  box->setObjectName(QLatin1String(name));
  return box;
}

// Hands back the same pointer with its own type, so a widget can be created, named and stored in
// one expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

// A square of the colour, for the background's button.
QIcon Swatch(QRgb colour) {
  // A new pixmap has undefined contents, so it is filled before the outline is drawn.
  QPixmap pixmap(16, 16);
  pixmap.fill(QColor(colour));
  QPainter painter(&pixmap);
  painter.setPen(Qt::gray);
  // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so 16 × 16 is
  // reduced to 15 × 15 to keep the right and bottom edges inside the pixmap.
  painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return QIcon(pixmap);
}

}  // namespace

// The order matters: Recheck writes to m_staticProblem and m_buttons, so both must exist before
// Show sets the first text.
CDeviceDlg::CDeviceDlg(const DeviceWindowChoices& choices, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Device"));
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(MakeFrameGroup());
  left->addWidget(MakePictureGroup());
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(MakeLogoGroup());
  right->addWidget(MakeCodecGroup());
  right->addWidget(MakeFilesGroup());
  right->addStretch();
  columns->addLayout(left);
  columns->addLayout(right);

  m_staticProblem = Named(new QLabel, "problem");
  m_staticProblem->setStyleSheet(QStringLiteral("color: #b00020"));
  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                   QDialogButtonBox::RestoreDefaults);
  connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // This button emits neither accepted nor rejected, so it needs a connection of its own. It fills
  // the controls with a default DeviceWindowChoices and leaves the dialog open; Cancel still gives
  // up the change.
  connect(m_buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          [this] { Show(DeviceWindowChoices{}); });

  auto* whole = new QVBoxLayout(this);
  whole->addLayout(columns);
  whole->addWidget(m_staticProblem);
  whole->addWidget(m_buttons);
  // Fixed to what the rows need: nothing in it grows usefully.
  whole->setSizeConstraint(QLayout::SetFixedSize);
  Show(choices);
}

// Stacks the control and its explanation in one cell, so the form's label stands beside both. The
// control must already have its object name: "swapBytes" gives the label the name
// "swapBytesAbout".
void CDeviceDlg::AddRow(QFormLayout* form, const QString& label, QWidget* control,
                        const QString& about) {
  // The cell, the control and the label are owned through the form: adding the row gives the cell
  // to the form's widget, and the cell's layout takes the other two.
  auto* cell = new QWidget;
  auto* stack = new QVBoxLayout(cell);
  stack->setContentsMargins(0, 0, 0, 2);
  stack->setSpacing(1);
  stack->addWidget(control);
  auto* line = new QLabel(about);
  line->setEnabled(false);  // the style's quieter text
  line->setObjectName(control->objectName() + QStringLiteral("About"));
  stack->addWidget(line);
  form->addRow(label, cell);
}

QWidget* CDeviceDlg::MakeFrameGroup() {
  auto* group = new QGroupBox(QStringLiteral("Frames"));
  auto* form = new QFormLayout(group);
  m_checkSwap = CheckBox("swapBytes", QStringLiteral("High and low byte exchanged (0xLLHH)"));
  AddRow(form, QStringLiteral("Swap bytes:"), m_checkSwap,
         QStringLiteral("For panels fed byte by byte, little-endian. rgb565 only."));
  m_checkBgr = CheckBox("bgr", QStringLiteral("Blue in the high five bits (BGR565)"));
  AddRow(form, QStringLiteral("BGR:"), m_checkBgr,
         QStringLiteral("For panels wired blue-first; the BMP files keep their colours."));

  m_comboFit = Named(new QComboBox, "fit");
  // The item texts are the mode names themselves. Show finds an item by that text and Choices
  // turns the text back into the mode, so translating or decorating the items would break both.
  // The length is passed because a string_view need not end in a null.
  for (std::string_view name : FitModeNames())
    m_comboFit->addItem(QString::fromLatin1(name.data(), qsizetype(name.size())));
  AddRow(form, QStringLiteral("Fit:"), m_comboFit,
         QStringLiteral("stretch: aspect lost; contain: bars; cover: cut; none: 1:1, centred."));

  // Two buttons share this row, so AddRow gets a container. Its name differs from that of the
  // colour button, which is "background".
  auto* background = new QWidget;
  background->setObjectName(QStringLiteral("backgroundRow"));
  auto* pair = new QHBoxLayout(background);
  pair->setContentsMargins(0, 0, 0, 0);
  m_buttonBackground = Named(new QPushButton, "background");
  m_buttonNoBackground = Named(new QPushButton(QStringLiteral("None")), "noBackground");
  // The stretch of 1 gives the spare width to the colour button, whose text changes with the
  // colour.
  pair->addWidget(m_buttonBackground, 1);
  pair->addWidget(m_buttonNoBackground);
  connect(m_buttonBackground, &QPushButton::clicked, this, &CDeviceDlg::PickBackground);
  // An empty m_background is a choice of its own, distinct from picking black, since the two
  // differ for argb8888.
  connect(m_buttonNoBackground, &QPushButton::clicked, this, [this] {
    m_background.reset();
    ShowBackground();
  });
  AddRow(form, QStringLiteral("Background:"), background,
         QStringLiteral("Bars and transparent pixels; none: black (argb8888: clear)."));

  m_comboDither = Named(new QComboBox, "dither");
  // A dither mode is offered only if it is listed here, and Show would find no item for one that
  // is not.
  for (DitherMode mode : {DitherMode::None, DitherMode::Ordered})
    m_comboDither->addItem(QLatin1String(DitherModeName(mode)));
  AddRow(form, QStringLiteral("Dither:"), m_comboDither,
         QStringLiteral("ordered: an 8 × 8 pattern against banding. rgb565 only."));
  return group;
}

QWidget* CDeviceDlg::MakePictureGroup() {
  auto* group = new QGroupBox(QStringLiteral("Picture, truer to its source"));
  auto* form = new QFormLayout(group);
  m_checkAutoOrient = CheckBox("autoOrient", QStringLiteral("Turned upright as its EXIF says"));
  AddRow(form, QStringLiteral("Auto-orient:"), m_checkAutoOrient,
         QStringLiteral("Cameras' JPEGs; otherwise taken as stored."));
  m_checkColourManaged =
      CheckBox("colourManaged", QStringLiteral("An embedded ICC profile into sRGB"));
  AddRow(form, QStringLiteral("Colour managed:"), m_checkColourManaged,
         QStringLiteral("Adobe RGB, Display P3...; otherwise the values as they are."));
  m_checkLinear = CheckBox("linear", QStringLiteral("Scaled in linear light"));
  AddRow(form, QStringLiteral("Linear:"), m_checkLinear,
         QStringLiteral("Fine detail keeps its brightness when shrunk."));
  return group;
}

QWidget* CDeviceDlg::MakeLogoGroup() {
  auto* group = new QGroupBox(QStringLiteral("logo.c"));
  auto* form = new QFormLayout(group);
  // Free text, unlike the lists, can be wrong, so this field is checked by Problem at each change.
  m_editName = Named(new QLineEdit, "name");
  AddRow(form, QStringLiteral("Array name:"), m_editName,
         QStringLiteral("NAME_mask, NAME_W...; the default: LOGO_W, FRAME_COUT."));
  m_editQualifier = Named(new QLineEdit, "qualifier");
  m_editQualifier->setPlaceholderText(QStringLiteral("none: a writable array"));
  AddRow(form, QStringLiteral("Qualifier:"), m_editQualifier,
         QStringLiteral("Before each array's name: const, const PROGMEM, an attribute."));
  m_comboAlign = Named(new QComboBox, "align");
  // The number is kept as item data, since "none" has no numeric text; Choices reads the data and
  // gets 0 for it.
  m_comboAlign->addItem(QStringLiteral("none"), 0u);
  // Doubling from 1 offers just the powers of two: 1, 2, 4, 8 and so on, up to kMaxLogoAlign.
  for (unsigned align = 1; align <= kMaxLogoAlign; align *= 2)
    m_comboAlign->addItem(QString::number(align), align);
  AddRow(form, QStringLiteral("Alignment:"), m_comboAlign,
         QStringLiteral("Bytes, as __attribute__((aligned(N))) (GCC, Clang)."));
  m_checkHeader = CheckBox("header", QStringLiteral("Also write logo.h"));
  AddRow(form, QStringLiteral("Header:"), m_checkHeader,
         QStringLiteral("Macros and externs; logo.c includes it. rgb565 only."));

  // Connected while the problem line and buttons do not exist yet. That works because no text is
  // set in these fields until Show runs at the end of the constructor.
  for (QLineEdit* edit : {m_editName, m_editQualifier})
    connect(edit, &QLineEdit::textChanged, this, &CDeviceDlg::Recheck);
  return group;
}

QWidget* CDeviceDlg::MakeCodecGroup() {
  auto* group = new QGroupBox(QStringLiteral("Compression"));
  auto* form = new QFormLayout(group);
  m_comboCompress = Named(new QComboBox, "compress");
  for (std::string_view name : CompressModeNames())
    m_comboCompress->addItem(QString::fromLatin1(name.data(), qsizetype(name.size())));
  AddRow(form, QStringLiteral("Compression:"), m_comboCompress,
         QStringLiteral("Lossless, played by logo_player.h; auto: smallest per frame."));
  m_spinKeyEvery = Named(new QSpinBox, "keyEvery");
  // The spin box counts in int while keyEvery is unsigned, so the upper end is the largest int and
  // Show clamps to it.
  m_spinKeyEvery->setRange(0, std::numeric_limits<int>::max());
  // Shown in place of the minimum, so 0 reads as "first frame only".
  m_spinKeyEvery->setSpecialValueText(QStringLiteral("first frame only"));
  AddRow(form, QStringLiteral("Key frame every:"), m_spinKeyEvery,
         QStringLiteral("A frame that decodes alone at least every N, for seeking."));
  m_checkRaw = CheckBox("raw", QLatin1String(kRawFileName));
  AddRow(form, QStringLiteral("Raw file:"), m_checkRaw,
         QStringLiteral("The encoded frames as they are, for external flash."));
  // Connected after the items are added: the first item put into an empty list changes the current
  // index, and ShowCompression would then run before the spin box and check box exist.
  connect(m_comboCompress, &QComboBox::currentIndexChanged, this, &CDeviceDlg::ShowCompression);
  return group;
}

// The first entry of CompressModeNames is taken as no compression, so the order of that list
// matters here. The disabled controls keep their values.
void CDeviceDlg::ShowCompression() {
  const bool compresses = m_comboCompress->currentIndex() > 0;
  m_spinKeyEvery->setEnabled(compresses);
  m_checkRaw->setEnabled(compresses);
}

QWidget* CDeviceDlg::MakeFilesGroup() {
  auto* group = new QGroupBox(QStringLiteral("Files beside logo.c, in the work folder"));
  auto* form = new QFormLayout(group);
  m_checkTiming = CheckBox("timing", QLatin1String(kTimingFileName));
  AddRow(form, QStringLiteral("Timing header:"), m_checkTiming,
         QStringLiteral("Each frame's delay in ms and the loop count, as C."));
  m_checkContactSheet = CheckBox("contactSheet", QLatin1String(kContactSheetFileName));
  AddRow(form, QStringLiteral("Contact sheet:"), m_checkContactSheet,
         QStringLiteral("Every frame as logo.c holds it, numbered. rgb565 only."));
  // A text field rather than a spin box, so that empty can mean no limit and the text can go
  // through ByteCountOf.
  m_editMaxBytes = Named(new QLineEdit, "maxBytes");
  m_editMaxBytes->setPlaceholderText(QStringLiteral("no limit"));
  AddRow(form, QStringLiteral("Budget (bytes):"), m_editMaxBytes,
         QStringLiteral("Refuse, before writing, a pixel array larger than this."));
  connect(m_editMaxBytes, &QLineEdit::textChanged, this, &CDeviceDlg::Recheck);
  return group;
}

// Overwrites every control, so edits not yet read through Choices are lost. It serves both the
// constructor and the Restore Defaults button.
void CDeviceDlg::Show(const DeviceWindowChoices& choices) {
  const FrameOptions& frame = choices.frame;
  m_checkSwap->setChecked(frame.swapBytes);
  m_checkBgr->setChecked(frame.bgr);
  // A name that is not in the list gives index -1 and an empty box, which Choices reads as
  // Stretch.
  m_comboFit->setCurrentIndex(m_comboFit->findText(QLatin1String(FitModeName(frame.fit))));
  // The colour is set before ShowBackground, which reads it from m_background and takes no
  // argument.
  m_background = frame.background;
  ShowBackground();
  m_comboDither->setCurrentIndex(
      m_comboDither->findText(QLatin1String(DitherModeName(frame.dither))));
  m_checkAutoOrient->setChecked(frame.decode.autoOrient);
  m_checkColourManaged->setChecked(frame.decode.colourManaged);
  m_checkLinear->setChecked(frame.linear);
  m_editName->setText(QString::fromStdString(choices.logo.name));
  m_editQualifier->setText(QString::fromStdString(choices.logo.qualifier));
  // An alignment that is not offered, such as 3, gives -1 and is shown as "none"; Choices would
  // then return 0.
  m_comboAlign->setCurrentIndex(std::max(0, m_comboAlign->findData(choices.logo.align)));
  m_checkHeader->setChecked(choices.logo.header);
  m_comboCompress->setCurrentIndex(
      m_comboCompress->findText(QLatin1String(CompressModeName(choices.codec.mode))));
  // Compared as unsigned before the cast, so 4000000000 becomes 2147483647 and not a negative
  // number.
  m_spinKeyEvery->setValue(static_cast<int>(
      std::min<unsigned>(choices.codec.keyEvery, std::numeric_limits<int>::max())));
  m_checkRaw->setChecked(choices.raw);
  // Setting the same index again emits no signal, so the enabled state is brought up to date by
  // hand.
  ShowCompression();
  m_checkTiming->setChecked(choices.timing);
  m_checkContactSheet->setChecked(choices.contactSheet);
  m_editMaxBytes->setText(choices.maxBytes ? QString::number(*choices.maxBytes) : QString());
  // Setting a text equal to the old one emits nothing either, as with fields that are empty and
  // stay so. This call makes sure the problem line and OK button are right from the start.
  Recheck();
}

// Reads every control, the disabled ones too. It does not check: a budget that cannot be read
// comes back as no limit, so Problem must be empty first.
DeviceWindowChoices CDeviceDlg::Choices() const {
  DeviceWindowChoices choices;
  FrameOptions& frame = choices.frame;
  frame.swapBytes = m_checkSwap->isChecked();
  frame.bgr = m_checkBgr->isChecked();
  frame.fit = FitModeOf(m_comboFit->currentText()).value_or(FitMode::Stretch);
  frame.background = m_background;
  frame.dither = DitherModeOf(m_comboDither->currentText()).value_or(DitherMode::None);
  frame.decode.autoOrient = m_checkAutoOrient->isChecked();
  frame.decode.colourManaged = m_checkColourManaged->isChecked();
  frame.linear = m_checkLinear->isChecked();
  choices.logo.name = m_editName->text().toStdString();
  // Trimmed just as Problem trims it, so the text that was checked is the text returned. The array
  // name is left untrimmed in both places.
  choices.logo.qualifier = m_editQualifier->text().trimmed().toStdString();
  choices.logo.align = m_comboAlign->currentData().toUInt();
  choices.logo.header = m_checkHeader->isChecked();
  choices.codec.mode =
      CompressModeOf(m_comboCompress->currentText().toStdString()).value_or(CompressMode::None);
  // What the disabled controls show is kept for when compression is chosen again.
  choices.codec.keyEvery = static_cast<unsigned>(m_spinKeyEvery->value());
  choices.raw = m_checkRaw->isChecked();
  choices.timing = m_checkTiming->isChecked();
  choices.contactSheet = m_checkContactSheet->isChecked();
  // An empty field leaves maxBytes unset, which means no limit.
  if (!m_editMaxBytes->text().isEmpty()) choices.maxBytes = ByteCountOf(m_editMaxBytes->text());
  return choices;
}

// Checks in the order name, qualifier, budget and stops at the first that fails, so mending one
// may bring up the next.
QString CDeviceDlg::Problem() const {
  if (const QString problem = LogoNameProblem(m_editName->text()); !problem.isEmpty())
    return QStringLiteral("Array name: %1; give a C identifier such as boot_logo").arg(problem);
  const QString qualifier = m_editQualifier->text().trimmed();
  if (const QString problem = LogoQualifierProblem(qualifier); !problem.isEmpty())
    return QStringLiteral("Qualifier: %1; give qualifiers and attributes only").arg(problem);
  const QString budget = m_editMaxBytes->text();
  // Empty is allowed and must be tested first, since it stands for no limit and not for a number.
  if (!budget.isEmpty() && !ByteCountOf(budget))
    return QStringLiteral("Budget: '%1' is not a number of bytes").arg(budget);
  return {};
}

// Hides the line when there is nothing to say, so it takes no room, and ties OK to the same
// result.
void CDeviceDlg::Recheck() {
  const QString problem = Problem();
  m_staticProblem->setText(problem);
  m_staticProblem->setVisible(!problem.isEmpty());
  m_buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}

// Must follow each change of m_background, or the button would show the old colour.
void CDeviceDlg::ShowBackground() {
  if (m_background) {
    m_buttonBackground->setIcon(Swatch(*m_background));
    // The "#" is for display only; the settings store the name from ColourName without it.
    m_buttonBackground->setText(u'#' + ColourName(*m_background));
  } else {
    m_buttonBackground->setIcon({});
    m_buttonBackground->setText(QStringLiteral("none (black) — choose…"));
  }
  // With no colour set there is nothing to clear.
  m_buttonNoBackground->setEnabled(m_background.has_value());
}

// The picker starts at black when no colour is set. Cancelling returns before m_background is
// touched, so "none" stays "none".
void CDeviceDlg::PickBackground() {
  QColorDialog picker(QColor(m_background.value_or(qRgb(0, 0, 0))), this);
  picker.setWindowTitle(QStringLiteral("Background"));
  picker.setOption(QColorDialog::DontUseNativeDialog);
  if (picker.exec() != QDialog::Accepted) return;
  // rgb() gives an opaque colour, whatever alpha the picked one had.
  m_background = picker.selectedColor().rgb();
  ShowBackground();
}

}  // namespace tessarin
