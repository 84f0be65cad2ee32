// The application style-sheet template. Colour slots are written ${key} and
// name palette keys; there is no other variable part. Sections follow the
// order of the interface: base, cards and text, buttons, inputs, dialogs,
// state-carrying selectors, then one block per page.

#include <QString>

namespace tolvane {

namespace {

// Holds the template's sections, joined in array order by qss_template_text. In Qt style sheets a
// later rule beats an earlier one of equal specificity, so a rule here overrides a matching one
// above it. Each ${key} should name a palette key. Bracketed selectors such as [dirty="true"]
// match string dynamic properties, which Qt re-applies only when the widget is re-polished after
// the property changes. The QSS raw-string delimiter lets quotes and url(...) appear unescaped, so
// a section must never contain )QSS followed by a quote.
const char *const SECTIONS[] = {
    // ------------------------------------------------------ base and window
    R"QSS(
* {
    font-family: "Roboto", "Segoe UI", sans-serif;
    font-size: 14px;
    color: ${text};
    outline: none;
}
QWidget#root {
    background: ${bg};
    border: 1px solid ${border};
}
QWidget#page, QWidget#pageCanvas, QStackedWidget {
    background: ${bg};
}
QScrollArea {
    border: none;
    background: transparent;
}
QScrollArea#pageScroll, QScrollArea#pageScroll > QWidget > QWidget {
    background: ${bg};
}
QToolTip {
    background: ${card_hi};
    color: ${text};
    border: 1px solid ${border_hi};
    padding: 4px 8px;
}
QLabel#brandProduct {
    font-family: "Chakra Petch", "Roboto", sans-serif;
    font-size: 20px;
    font-weight: 800;
}
QLabel#aboutProduct {
    font-family: "Chakra Petch", "Roboto", sans-serif;
    font-size: 42px;
    font-weight: 800;
}
)QSS",
    // ---------------------------------------------------- cards and text
    R"QSS(
QFrame#card {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
}
QLabel#cardTitle {
    font-size: 16px;
    font-weight: 700;
    color: ${text};
}
QLabel#compactCardTitle {
    font-size: 14px;
    font-weight: 700;
    color: ${text_dim};
}
QLabel#sectionHdr {
    font-size: 14px;
    font-weight: 700;
    color: ${text};
}
QLabel#hint {
    color: ${text_mute};
    font-size: 13px;
}
QLabel#themedIcon {
    background: transparent;
    border: none;
}
QFrame#divider {
    background: ${border};
    min-height: 1px;
    max-height: 1px;
    border: none;
}
QFrame#vdivider {
    background: ${border};
    min-width: 1px;
    max-width: 1px;
    border: none;
}
QWidget#iconTitle {
    background: transparent;
}
)QSS",
    // ----------------------------------------------------------- buttons
    R"QSS(
QPushButton {
    background: ${card_hi};
    border: 2px solid ${border};
    border-radius: 6px;
    padding: 7px 15px;
    color: ${text};
    font-weight: 600;
}
QPushButton:hover {
    border: 2px solid ${accent_border};
    background: ${raised};
}
QPushButton:pressed {
    background: ${border};
}
QPushButton:focus {
    border: 2px solid ${accent_border};
}
QPushButton:disabled {
    color: ${text_disabled};
    background: ${card};
    border-color: ${border};
}
QPushButton#primary {
    background: ${accent};
    border: 2px solid ${accent};
    color: ${accent_fg};
}
QPushButton#primary:hover {
    background: ${accent_hover};
    border-color: ${accent_hover};
}
QPushButton#primary:pressed {
    background: ${accent_pressed};
    border-color: ${accent_pressed};
}
QPushButton#primary:focus {
    border: 2px solid ${accent_border};
}
QPushButton#primary:disabled {
    background: ${accent_dim};
    border-color: ${border};
    color: ${text_disabled};
}
QPushButton#danger {
    background: ${crit};
    border: 2px solid ${crit};
    color: ${accent_fg};
    font-weight: 700;
}
QPushButton#danger:hover {
    background: ${crit_hover};
    border-color: ${crit_hover};
}
QPushButton#danger:pressed {
    background: ${crit_pressed};
    border-color: ${crit_pressed};
}
QPushButton#danger:focus {
    border: 2px solid ${accent_border};
}
QPushButton#danger:disabled {
    background: ${card};
    border-color: ${border};
    color: ${text_disabled};
}
QPushButton#dangerSubtle {
    background: ${crit_bg};
    border: 2px solid ${crit};
    color: ${crit};
}
QPushButton#dangerSubtle:hover {
    background: ${crit};
    color: ${accent_fg};
}
QPushButton#dangerSubtle:pressed {
    background: ${crit_pressed};
    border-color: ${crit_pressed};
    color: ${accent_fg};
}
QPushButton#dangerSubtle:focus {
    border: 2px solid ${accent_border};
}
QPushButton#dangerSubtle:disabled {
    background: ${card};
    border-color: ${border};
    color: ${text_disabled};
}
QPushButton#pyroArm {
    background: ${warn_bg};
    border: 2px solid ${warn};
    color: ${warn};
    font-weight: 700;
}
QPushButton#pyroArm:hover, QPushButton#pyroArm:pressed {
    background: ${warn_hover};
    color: ${warn_hover_fg};
}
QPushButton#pyroArm[armed="true"] {
    background: ${warn};
    border: 2px solid ${warn};
    color: ${accent_fg};
}
QPushButton#pyroArm:focus {
    border: 2px solid ${accent_border};
}
QPushButton#pyroArm:disabled {
    background: ${card};
    border-color: ${border};
    color: ${text_disabled};
}
QPushButton#ghost {
    background: transparent;
    border: 2px solid ${border};
}
QPushButton#ghost:hover {
    background: ${accent_dim};
    border-color: ${accent_border};
    color: ${text};
}
QPushButton#ghost:focus {
    border: 2px solid ${accent_border};
}
QPushButton#ghost:disabled {
    color: ${text_disabled};
    border-color: ${border};
}
QPushButton#pyroChannel {
    min-height: 32px;
    background: ${bg_alt};
    border: 2px solid ${border};
    color: ${text_dim};
}
QPushButton#pyroChannel:hover {
    border-color: ${accent_border};
}
QPushButton#pyroChannel:checked {
    background: ${accent_dim};
    border: 2px solid ${accent};
    color: ${accent};
}
QPushButton#segment {
    background: ${bg_alt};
    border: 2px solid ${border};
    border-radius: 6px;
    font-size: 13px;
    font-weight: 600;
    color: ${text_dim};
    padding: 5px 12px;
}
QPushButton#segment:hover {
    border-color: ${accent_border};
}
QPushButton#segment:checked {
    background: ${accent_dim};
    border-color: ${accent_border};
    color: ${text};
    font-weight: 700;
}
QPushButton#segment:disabled {
    color: ${text_disabled};
    background: ${card};
}
)QSS",
    // -------------------------------- inputs, lists, tabs, bars, steppers
    R"QSS(
QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox {
    background: ${bg_alt};
    border: 2px solid ${border};
    border-radius: 6px;
    padding: 5px 9px;
    color: ${text};
    selection-background-color: ${accent};
    selection-color: ${accent_fg};
}
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {
    border-color: ${accent_border};
}
QLineEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QComboBox:disabled {
    color: ${text_disabled};
    background: ${card_hi};
}
QLineEdit[dirty="true"], QSpinBox[dirty="true"], QComboBox[dirty="true"] {
    border-color: ${warn};
}
QComboBox::drop-down {
    border: none;
    width: 22px;
}
QComboBox::down-arrow {
    image: url(tolvane:icons/ui/chevron-down.svg);
    width: 12px;
    height: 12px;
}
QSpinBox::up-button, QDoubleSpinBox::up-button, QTimeEdit::up-button {
    subcontrol-origin: border;
    subcontrol-position: top right;
    width: 18px;
    border: none;
    background: transparent;
}
QSpinBox::down-button, QDoubleSpinBox::down-button, QTimeEdit::down-button {
    subcontrol-origin: border;
    subcontrol-position: bottom right;
    width: 18px;
    border: none;
    background: transparent;
}
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QTimeEdit::up-button:hover,
QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover, QTimeEdit::down-button:hover {
    background: ${card_hi};
}
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow, QTimeEdit::up-arrow {
    image: url(tolvane:icons/ui/chevron-up.svg);
    width: 10px;
    height: 10px;
}
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow, QTimeEdit::down-arrow {
    image: url(tolvane:icons/ui/chevron-down.svg);
    width: 10px;
    height: 10px;
}
QComboBox QAbstractItemView {
    background: ${card};
    border: 1px solid ${border_hi};
    selection-background-color: ${accent_dim};
    selection-color: ${text};
    color: ${text};
}
QTableWidget, QListWidget {
    background: ${card};
    border: 1px solid ${border};
    border-radius: 8px;
    gridline-color: ${border};
}
QHeaderView::section {
    background: ${bg_alt};
    color: ${text_dim};
    padding: 8px;
    border: none;
    border-bottom: 1px solid ${border};
    font-weight: 600;
}
QTableWidget::item, QListWidget::item {
    padding: 6px;
}
QTableWidget::item:selected, QListWidget::item:selected {
    background: ${accent_dim};
    color: ${text};
}
QTabWidget::pane {
    border: none;
}
QTabBar {
    qproperty-drawBase: 0;
    background: transparent;
}
QTabBar::tab {
    background: transparent;
    color: ${text_dim};
    padding: 8px 18px;
    border: none;
    border-bottom: 2px solid transparent;
}
QTabBar::tab:selected {
    color: ${text};
    border-bottom: 2px solid ${accent};
    font-weight: 600;
}
QScrollBar:vertical {
    background: transparent;
    width: 10px;
    margin: 2px;
}
QScrollBar::handle:vertical {
    background: ${border_hi};
    border-radius: 5px;
    min-height: 30px;
}
QScrollBar::handle:vertical:hover {
    background: ${text_mute};
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
    border: none;
    background: transparent;
}
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {
    background: transparent;
}
QProgressBar {
    background: ${mono_bg};
    border: 1px solid ${border};
    border-radius: 6px;
    max-height: 10px;
    min-height: 10px;
    text-align: center;
    color: ${text_dim};
}
QProgressBar::chunk {
    background: ${accent};
    border-radius: 5px;
}
QPushButton#stepperButton {
    background: ${card_hi};
    border: 2px solid ${border};
    border-radius: 6px;
    padding: 0px;
    font-size: 18px;
    font-weight: 700;
    color: ${text};
}
QPushButton#stepperButton:hover {
    border-color: ${accent_border};
    background: ${raised};
}
QPushButton#stepperButton:pressed {
    background: ${accent_dim};
}
QPushButton#stepperButton:disabled {
    color: ${text_disabled};
    background: ${card};
    border-color: ${border};
}
QSpinBox#stepperSpin, QTimeEdit#stepperSpin {
    background: ${bg_alt};
    border: 2px solid ${border};
    border-radius: 6px;
    padding: 3px 7px;
    font-size: 15px;
    font-weight: 600;
}
QSpinBox#stepperSpin:focus, QTimeEdit#stepperSpin:focus {
    border: 2px solid ${accent_border};
}
QSpinBox#stepperSpin[dirty="true"] {
    border-color: ${warn};
}
QCheckBox {
    spacing: 8px;
    color: ${text};
}
QCheckBox:disabled {
    color: ${text_disabled};
}
)QSS",
    // ------------------------------------------------------------ dialog
    R"QSS(
QDialog#appDialog {
    background: transparent;
}
QFrame#appDialogSurface {
    background: ${card};
    border: 1px solid ${border_hi};
    border-radius: 8px;
}
QFrame#appDialogSurface[severity="warn"] {
    border-color: ${warn};
}
QFrame#appDialogSurface[severity="crit"] {
    border-color: ${crit};
}
QFrame#appDialogSurface[severity="ok"] {
    border-color: ${ok};
}
QLabel#appDialogTitle {
    color: ${text};
    font-size: 17px;
    font-weight: 700;
}
QFrame#appDialogSurface[severity="warn"] QLabel#appDialogTitle {
    color: ${warn};
}
QFrame#appDialogSurface[severity="crit"] QLabel#appDialogTitle {
    color: ${crit};
}
QLabel#appDialogMessage {
    color: ${text_dim};
    font-size: 14px;
    line-height: 1.4;
}
)QSS",
    // ------------------------------------------------------ window shell
    R"QSS(
QFrame#sidebar {
    background: ${bg_alt};
    border: none;
    border-right: 1px solid ${border};
}
QFrame#brandHeader, QFrame#topbarBrand {
    background: transparent;
    border: none;
}
QLabel#brandLogo {
    background: transparent;
}
QLabel#brandProduct {
    color: ${text};
    background: transparent;
}
QFrame#navIndicator {
    background: ${accent_border};
    border: none;
    border-radius: 2px;
}
QPushButton#navItem {
    min-height: 40px;
    background: transparent;
    border: 2px solid transparent;
    border-radius: 6px;
    color: ${text_dim};
    text-align: left;
    padding: 0px 12px;
    font-weight: 500;
}
QPushButton#navItem:hover {
    background: ${card_hi};
    border-color: transparent;
    color: ${text};
}
QPushButton#navItem:checked {
    background: ${raised};
    color: ${text};
    font-weight: 600;
}
QPushButton#navItem:focus {
    border-color: ${accent_border};
}
QPushButton#navItem[compact="true"] {
    text-align: center;
    padding: 0px;
}
QPushButton#sidebarMenu {
    background: transparent;
    border: 2px solid transparent;
    border-radius: 6px;
    text-align: left;
    padding: 0px 12px;
}
QPushButton#sidebarMenu:hover {
    background: ${card_hi};
}
QPushButton#sidebarMenu:focus {
    border-color: ${accent_border};
}
QPushButton#sidebarMenu[expanded="false"] {
    text-align: center;
    padding: 0px;
}
QFrame#connectionFooter {
    background: ${card};
    border: 1px solid ${border};
    border-radius: 8px;
}
QLabel#connectionText {
    color: ${text_dim};
    font-size: 12px;
}
QLabel#connectionDot {
    background: transparent;
}
QFrame#topbar {
    background: ${bg_alt};
    border: none;
    border-bottom: 1px solid ${border};
}
QFrame#topbarDivider {
    background: ${border};
    min-width: 1px;
    max-width: 1px;
    border: none;
}
QPushButton#windowControl, QPushButton#windowClose {
    background: transparent;
    border: none;
    border-radius: 6px;
    padding: 0px;
}
QPushButton#windowControl:hover {
    background: ${card_hi};
}
QPushButton#windowControl:pressed {
    background: ${raised};
}
QPushButton#windowClose:hover {
    background: ${crit_bg};
}
QPushButton#windowClose:pressed {
    background: ${crit};
}
QWidget#resizeHandle {
    background: transparent;
}
)QSS",
    // ------------------------------------------ preferences and about
    R"QSS(
QFrame#settingsIsland {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
}
QWidget#settingsLine, QFrame#settingsLine {
    background: transparent;
}
QLabel#settingsLineLabel {
    color: ${text};
    font-weight: 600;
}
QLabel#settingsLineHint {
    color: ${text_mute};
    font-size: 12px;
}
QLabel#settingsLineLabel[disabled="true"], QLabel#settingsLineHint[disabled="true"] {
    color: ${text_disabled};
}
QLabel#settingsInfoLabel {
    color: ${text_mute};
    font-size: 12px;
}
QLabel#settingsInfoValue {
    color: ${text};
    font-weight: 600;
}
QFrame#settingsPreview {
    background: ${bg_alt};
    border: 1px solid ${border};
    border-radius: 6px;
}
QLabel#settingsPreviewCaption {
    color: ${text_mute};
    font-size: 12px;
}
QComboBox#settingsSelect {
    min-height: 26px;
    max-height: 30px;
    font-size: 13px;
    padding: 2px 8px;
}
QLabel#settingsSaveStatus {
    color: ${text_mute};
    font-size: 12px;
}
QLabel#settingsSaveStatus[state="saving"] {
    color: ${accent};
    font-weight: 600;
}
QLabel#settingsSaveStatus[state="saved"] {
    color: ${ok};
    font-weight: 600;
}
QLabel#settingsSaveStatus[state="failed"] {
    color: ${crit};
    font-weight: 700;
}
QWidget#settingsFooter, QFrame#settingsFooter {
    background: transparent;
}
QWidget#segmentedControl, QFrame#segmentedControl {
    background: transparent;
}
QFrame#settingsRowSeparator {
    background: ${border};
    min-height: 1px;
    max-height: 1px;
    border: none;
}
QWidget#aboutColumn, QFrame#aboutHero {
    background: transparent;
}
QLabel#aboutLockup {
    background: transparent;
}
QLabel#aboutProduct {
    color: ${text};
}
QLabel#aboutLead {
    color: ${text};
    font-size: 17px;
    font-weight: 600;
}
QLabel#aboutSummary {
    color: ${text_dim};
}
QLabel#aboutFooter, QLabel#aboutLicense {
    color: ${text_mute};
    font-size: 12px;
}
QLabel#aboutVersionBadge {
    background: ${accent_dim};
    color: ${accent};
    border: 1px solid ${accent_border};
    border-radius: 10px;
    padding: 2px 10px;
    font-size: 12px;
    font-weight: 700;
}
QFrame#aboutDeviceCard {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
}
QLabel#aboutDeviceIcon, QLabel#aboutLinkIcon, QLabel#aboutLinkChevron {
    background: transparent;
    border: none;
}
QLabel#aboutDeviceName {
    font-size: 16px;
    font-weight: 700;
}
QLabel#aboutDeviceRole {
    color: ${accent};
    font-size: 13px;
    font-weight: 600;
}
QLabel#aboutDeviceDetail {
    color: ${text_dim};
    font-size: 13px;
}
QPushButton#aboutLinkCard {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
    text-align: left;
    padding: 0px;
}
QPushButton#aboutLinkCard:hover {
    border-color: ${accent_border};
    background: ${raised};
}
QLabel#aboutLinkTitle {
    font-size: 15px;
    font-weight: 700;
    background: transparent;
}
QLabel#aboutLinkHost {
    color: ${text_mute};
    font-size: 12px;
    background: transparent;
}
)QSS",
    // ---------------------------------------------------- connection page
    R"QSS(
QFrame#connectionHero, QFrame#portPanel {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
}
QLabel#connectionStatusTitle {
    font-size: 17px;
    font-weight: 700;
}
QLabel#connectionStatusText {
    color: ${text_dim};
    font-size: 13px;
}
QLabel#deviceMetricLabel {
    color: ${text_mute};
    font-size: 11px;
    font-weight: 600;
    text-transform: uppercase;
}
QLabel#deviceMetricValue {
    color: ${text};
    font-weight: 600;
}
QLabel#deviceMetricValue[sigState="valid"] {
    color: ${ok};
}
QLabel#deviceMetricValue[sigState="unsigned"] {
    color: ${text_dim};
}
QWidget#deviceCardDetails {
    background: transparent;
}
QLabel#iconDisc {
    background: ${accent_dim};
    border: 1px solid ${accent_border};
    border-radius: 22px;
}
QLabel#iconDiscMuted {
    background: ${bg_alt};
    border: 1px solid ${border};
    border-radius: 22px;
}
QFrame#deviceCard {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
}
QFrame#deviceCard[connected="true"] {
    background: ${ok_bg};
    border-color: ${ok};
}
QLabel#deviceTileName {
    font-size: 16px;
    font-weight: 700;
}
QLabel#deviceTileDetail {
    color: ${text_dim};
    font-size: 13px;
}
QFrame#portRow {
    background: ${bg_alt};
    border: 2px solid ${border};
    border-radius: 8px;
}
QFrame#portRow:hover {
    border-color: ${accent};
    background: ${card_hi};
}
QFrame#portEmptyState {
    background: ${bg_alt};
    border: 1px dashed ${border};
    border-radius: 8px;
}
QLabel#portEmptyTitle {
    font-weight: 700;
}
QLabel#portEmptyText {
    color: ${text_mute};
    font-size: 13px;
}
QFrame#portSkeleton {
    background: ${neutral_bg};
    border: none;
    border-radius: 6px;
}
QLabel#deviceRowBadge {
    background: ${ok_bg};
    border: 2px solid ${ok};
    color: ${ok};
    border-radius: 10px;
    padding: 1px 9px;
    font-size: 11px;
    font-weight: 700;
}
)QSS",
    // ------------------------------------------------- configuration page
    R"QSS(
QWidget#configParameters, QFrame#configParameters {
    background: transparent;
}
QLabel#flightSchemeText {
    color: ${text_dim};
    font-size: 13px;
}
QWidget#flightStage {
    background: transparent;
}
QLabel#flightStageTitle {
    font-size: 14px;
    font-weight: 700;
}
QWidget#flightStage QLabel:disabled {
    color: ${text_disabled};
}
QLabel#configFieldLabel {
    color: ${text_dim};
    font-size: 13px;
    font-weight: 600;
}
QWidget#configParameters QLabel#hint, QFrame#configParameters QLabel#hint {
    color: ${text_dim};
}
QFrame#pyroSafetyPanel, QFrame#pyroEntryCard {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
}
QLabel#pyroStateText {
    color: ${text_dim};
    font-weight: 600;
}
QLabel#pyroCountdown {
    color: ${warn};
    font-weight: 700;
}
QLabel#pyroCountdown[severity="info"] {
    color: ${text_dim};
}
QLabel#pyroCountdown[severity="warn"] {
    color: ${warn};
}
QLabel#pyroCountdown[severity="crit"] {
    color: ${crit};
}
QFrame#safetyNote {
    background: ${crit_bg};
    border: 1px solid ${crit};
    border-radius: 6px;
}
QFrame#safetyRail {
    background: ${crit};
    border: none;
    border-radius: 2px;
}
QLabel#safetyTitle {
    color: ${crit};
    font-size: 15px;
    font-weight: 700;
}
QFrame#safetyNote QLabel {
    background: transparent;
}
QFrame#safetyNote QLabel#hint {
    color: ${text_dim};
}
)QSS",
    // ------------------------------------------------------- sensors page
    R"QSS(
QFrame#sensorStage, QWidget#sensorStage {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
}
QWidget#sensorOverlay, QFrame#sensorOverlay {
    background: transparent;
}
QScrollArea#sensorReadings, QWidget#sensorReadingsHost {
    background: transparent;
}
QLabel#sensorSectionTitle {
    font-size: 13px;
    font-weight: 700;
    color: ${text};
}
QLabel#sensorSectionUnit {
    font-size: 13px;
    color: ${text_mute};
}
QLabel#sensorReadingValue {
    font-size: 13px;
    font-weight: 600;
    color: ${text};
}
QLabel#sensorAxisTag, QLabel#orientationAxisLabel {
    font-size: 13px;
    font-weight: 700;
    color: ${text_dim};
    background: transparent;
}
QLabel#sensorAxisTag[axis="x"], QLabel#orientationAxisLabel[axis="x"] {
    color: ${crit};
}
QLabel#sensorAxisTag[axis="y"], QLabel#orientationAxisLabel[axis="y"] {
    color: ${ok};
}
QLabel#sensorAxisTag[axis="z"], QLabel#orientationAxisLabel[axis="z"] {
    color: ${accent};
}
QFrame#sensorViewTools {
    background: transparent;
}
QFrame#sensorRule {
    background: ${border};
    min-height: 1px;
    max-height: 1px;
    border: none;
}
QLabel#sensorStatCaption {
    font-size: 13px;
    color: ${text_mute};
}
QLabel#sensorStatValue {
    font-size: 13px;
    font-weight: 700;
    color: ${text};
}
QLabel#sensorStatUnit {
    font-size: 13px;
    color: ${text_dim};
}
QOpenGLWidget#orientationViewport {
    background: ${card};
}
QLabel#orientationError {
    color: ${crit};
    font-size: 13px;
}
QPushButton#sensorTool {
    background: ${card_hi};
    border: 2px solid ${border};
    border-radius: 6px;
    padding: 0px;
}
QPushButton#sensorTool:hover {
    border-color: ${accent_border};
    background: ${raised};
}
)QSS",
    // ---------------------------------------------------------- GNSS page
    R"QSS(
QFrame#gnssHeroTile {
    background: ${neutral_bg};
    border: 2px solid ${border};
    border-radius: 8px;
}
QFrame#gnssHeroTile QLabel#gnssHeroValue {
    color: ${text};
    font-size: 22px;
    font-weight: 700;
}
QFrame#gnssHeroTile[state="ok"] {
    background: ${ok_bg};
}
QFrame#gnssHeroTile[state="ok"] QLabel#gnssHeroValue {
    color: ${ok};
}
QFrame#gnssHeroTile[state="warn"] {
    background: ${warn_bg};
}
QFrame#gnssHeroTile[state="warn"] QLabel#gnssHeroValue {
    color: ${warn};
}
QFrame#gnssHeroTile[state="crit"] {
    background: ${crit_bg};
}
QFrame#gnssHeroTile[state="crit"] QLabel#gnssHeroValue {
    color: ${crit};
}
QLabel#gnssHeroKicker {
    color: ${text_mute};
    font-size: 11px;
    font-weight: 700;
}
QLabel#gnssHeroHint {
    color: ${text_dim};
    font-size: 12px;
}
QFrame#gnssStatTile {
    background: ${bg_alt};
    border: 2px solid ${border};
    border-radius: 8px;
}
QLabel#gnssStatCaption {
    color: ${text_mute};
    font-size: 12px;
}
QLabel#gnssStatValue {
    font-size: 15px;
    font-weight: 700;
}
QLabel#gnssOfflineGuidance {
    color: ${text_dim};
    font-size: 13px;
}
QLabel#gnssModeLabel {
    color: ${text_dim};
    font-weight: 600;
}
QLabel#gnssModeContext {
    color: ${text_mute};
    border: none;
    border-left: 2px solid ${neutral};
    padding-left: 8px;
    font-size: 12px;
}
QLabel#gnssModeContext[state="synced"] {
    color: ${ok};
    border-left-color: ${ok};
}
QLabel#gnssModeContext[state="dirty"] {
    color: ${warn};
    border-left-color: ${warn};
}
QLabel#gnssModeContext[state="reading"], QLabel#gnssModeContext[state="sending"] {
    color: ${accent};
    border-left-color: ${accent};
}
QLabel#gnssModeContext[state="failed"] {
    color: ${crit};
    border-left-color: ${crit};
}
QWidget#gnssQualityScale {
    background: transparent;
}
QProgressBar#gnssQualityBar {
    background: ${raised};
    min-height: 8px;
    max-height: 8px;
    border-radius: 4px;
}
QProgressBar#gnssQualityBar::chunk {
    background: ${neutral};
    border-radius: 4px;
}
QProgressBar#gnssQualityBar[state="ok"]::chunk {
    background: ${ok};
}
QProgressBar#gnssQualityBar[state="warn"]::chunk {
    background: ${warn};
}
QProgressBar#gnssQualityBar[state="crit"]::chunk {
    background: ${crit};
}
QWidget#gnssMap {
    background: ${bg_alt};
    border: 1px solid ${border};
    border-radius: 6px;
}
QLabel#gnssMapCoordinates, QLabel#gnssMapAttribution, QLabel#gnssMapStatus {
    background: ${card};
    color: ${text_dim};
    border: 1px solid ${border};
    border-radius: 4px;
    padding: 2px 6px;
    font-size: 11px;
}
QFrame#gnssMapTelemetry {
    background: ${card};
    border: 1px solid ${border};
    border-radius: 6px;
}
QFrame#gnssMapTelemetry QLabel#gnssMapTelemetryState {
    color: ${text_dim};
    font-weight: 700;
    font-size: 12px;
}
QFrame#gnssMapTelemetry[state="live"] QLabel#gnssMapTelemetryState {
    color: ${ok};
}
QFrame#gnssMapTelemetry[state="stale"] QLabel#gnssMapTelemetryState {
    color: ${warn};
}
QLabel#gnssMapMetricLabel {
    color: ${text_mute};
    font-size: 11px;
}
QLabel#gnssMapMetricValue {
    font-size: 12px;
    font-weight: 700;
}
QFrame#gnssMapEmpty {
    background: ${card};
    border: 1px solid ${border};
    border-radius: 8px;
}
QLabel#gnssMapEmptyKicker {
    color: ${text_mute};
    font-size: 11px;
    font-weight: 700;
}
QLabel#gnssMapEmptyTitle {
    font-size: 15px;
    font-weight: 700;
}
QLabel#gnssMapEmptyDetail {
    color: ${text_dim};
    font-size: 13px;
}
QFrame#gnssMapControls, QFrame#gnssMapActions {
    background: ${card};
    border: 1px solid ${border};
    border-radius: 6px;
}
QPushButton#gnssMapTool, QPushButton#gnssMapAction {
    background: transparent;
    border: none;
    border-radius: 4px;
    padding: 4px;
    min-width: 26px;
    min-height: 26px;
    font-weight: 700;
}
QPushButton#gnssMapTool:hover, QPushButton#gnssMapAction:hover {
    background: ${card_hi};
}
)QSS",
    // ------------------------------------------------------- battery page
    R"QSS(
QFrame#batteryPanel {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
}
QWidget#batteryGauge, QWidget#batteryHealthRing, QWidget#batteryEnergyFlow,
QWidget#batteryInfoRow, QWidget#batteryField, QWidget#batteryHero {
    background: transparent;
    border: none;
}
QFrame#batteryDivider {
    background: ${border};
    min-height: 1px;
    max-height: 1px;
    border: none;
}
QLabel#batteryRowLabel {
    color: ${text_dim};
    font-size: 13px;
}
QLabel#batteryRowValue {
    font-size: 13px;
    font-weight: 700;
}
QLabel#batteryChip {
    background: ${neutral_bg};
    border: 1px solid ${neutral};
    color: ${text_dim};
    border-radius: 10px;
    padding: 1px 9px;
    font-size: 12px;
    font-weight: 700;
}
QLabel#batteryChip[severity="ok"] {
    background: ${ok_bg};
    border-color: ${ok};
    color: ${ok};
}
QLabel#batteryChip[severity="warn"] {
    background: ${warn_bg};
    border-color: ${warn};
    color: ${warn};
}
QLabel#batteryChip[severity="crit"] {
    background: ${crit_bg};
    border-color: ${crit};
    color: ${crit};
}
QWidget#batteryHistoryChart {
    background: transparent;
}
QLabel#batterySettingsLabel {
    color: ${text_dim};
    font-size: 13px;
}
QFrame#batteryPanel QComboBox, QFrame#batteryPanel QSpinBox, QFrame#batteryPanel QLineEdit {
    padding: 0px 8px;
    min-height: 22px;
    max-height: 26px;
}
QFrame#batteryPanel QPushButton {
    padding: 0px 12px;
    min-height: 22px;
    max-height: 26px;
}
)QSS",
    // ---------------------------------------------------------- LoRa page
    R"QSS(
QFrame#loraEmptyState {
    background: ${card};
    border: 1px dashed ${border};
    border-radius: 8px;
}
QLabel#loraEmptyBadge, QLabel#loraDeviceBadge {
    background: ${accent_dim};
    border: 1px solid ${accent_border};
    border-radius: 10px;
}
QLabel#loraEmptyTitle {
    font-size: 16px;
    font-weight: 700;
}
QLabel#loraEmptyDetail {
    color: ${text_dim};
    font-size: 13px;
}
QFrame#loraBench {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
}
QFrame#loraInfoBanner {
    background: ${info_bg};
    border: 1px solid ${accent_border};
    border-radius: 6px;
}
QLabel#loraInfoText {
    color: ${info};
    font-size: 13px;
    background: transparent;
}
QLabel#loraBenchName {
    font-size: 16px;
    font-weight: 700;
}
QLabel#loraBenchRole, QLabel#loraBenchMeta {
    color: ${text_dim};
    font-size: 12px;
}
QLabel#loraBenchMark {
    background: ${neutral_bg};
    color: ${text_mute};
    border: 1px solid transparent;
    border-radius: 9px;
    padding: 0px 8px;
    font-size: 11px;
    font-weight: 700;
}
QLabel#loraBenchMark[state="ok"] {
    background: ${ok_bg};
    color: ${ok};
}
QLabel#loraBenchMark[state="warn"] {
    background: ${warn_bg};
    color: ${warn};
}
QLabel#loraBenchMark[state="reading"] {
    background: ${accent_dim};
    color: ${accent};
    border-color: ${accent_border};
}
QLabel#loraFieldCaption {
    color: ${text_dim};
    font-size: 12px;
    font-weight: 600;
}
QLabel#loraHint, QLabel#loraFieldHint {
    color: ${text_mute};
    font-size: 12px;
}
QLabel#loraFieldFreq {
    color: ${accent};
    font-size: 12px;
    font-weight: 700;
}
QLabel#loraInlineValue {
    font-weight: 600;
}
QFrame#loraProfileTile {
    background: ${bg_alt};
    border: 1px solid ${border};
    border-radius: 6px;
}
QFrame#loraProfileTile[compact="true"] {
    background: transparent;
    border: none;
}
QFrame#loraProfileTile[state="differ"] {
    background: ${warn_bg};
    border: 1px solid ${warn};
}
QFrame#loraProfileTile[compact="true"][state="differ"] {
    background: ${warn_bg};
    border: none;
}
QLabel#loraTileLabel {
    color: ${text_mute};
    font-size: 11px;
}
QLabel#loraTileValue {
    font-size: 13px;
    font-weight: 600;
}
QLabel#loraTileValue[state="differ"] {
    color: ${warn};
    font-weight: 700;
}
)QSS",
    // ------------------------------------------------- flight records page
    R"QSS(
QFrame#flightPanel, QFrame#flightRecordHeader, QFrame#flightAnalysisPanel {
    background: ${card};
    border: 2px solid ${border};
    border-radius: 8px;
}
QWidget#flightWorkspace {
    background: transparent;
}
QLabel#flightPanelSubtitle, QLabel#flightListCount {
    color: ${text_mute};
    font-size: 12px;
}
QListWidget#flightList {
    background: transparent;
    border: none;
}
QListWidget#flightList::item, QListWidget#flightList::item:selected {
    background: transparent;
    border: none;
    padding: 0px;
}
QFrame#flightListRow {
    background: ${bg_alt};
    border: 2px solid ${border};
    border-radius: 8px;
}
QFrame#flightListRow[selected="true"] {
    background: ${accent_dim};
    border-color: ${accent_border};
}
QLabel#flightListTitle {
    font-weight: 700;
}
QLabel#flightListDate, QLabel#flightListSummary {
    color: ${text_dim};
    font-size: 12px;
}
QFrame#flightRowChip {
    background: ${neutral_bg};
    border: 1px solid ${border};
    border-radius: 11px;
}
QLabel#flightRowChipText {
    color: ${text_mute};
    font-size: 11px;
    font-weight: 700;
    background: transparent;
    border: none;
}
QFrame#flightRowChip[kind="downloaded"] {
    background: ${ok_bg};
    border-color: ${ok};
}
QLabel#flightRowChipText[kind="downloaded"] {
    color: ${ok};
}
QPushButton#flightRowDownload, QPushButton#flightRowInspect {
    padding: 4px 10px;
}
QPushButton#flightBack {
    background: transparent;
    border: 2px solid ${border};
}
QPushButton#flightBack:hover {
    background: ${accent_dim};
    border-color: ${accent_border};
}
QLabel#flightRecordTitle {
    font-size: 17px;
    font-weight: 700;
}
QLabel#flightRecordMeta, QLabel#flightRecordDetail {
    color: ${text_dim};
    font-size: 12px;
}
QLabel#flightRecordBadge {
    background: ${accent_dim};
    color: ${accent};
    border: 1px solid ${accent_border};
    border-radius: 10px;
    padding: 1px 9px;
    font-size: 11px;
    font-weight: 700;
}
QFrame#flightMetric {
    background: ${bg_alt};
    border: 1px solid ${border};
    border-radius: 6px;
}
QLabel#flightMetricLabel {
    color: ${text_mute};
    font-size: 11px;
}
QLabel#flightMetricValue {
    font-size: 15px;
    font-weight: 700;
}
QFrame#flightChartToolbar, QFrame#flightEventLegend {
    background: transparent;
}
QCheckBox#flightEventToggle {
    font-size: 12px;
    color: ${text_dim};
}
QCheckBox#flightEventToggle::indicator {
    width: 11px;
    height: 11px;
    border-radius: 6px;
    border: 1px solid ${border_hi};
    background: ${bg_alt};
}
QCheckBox#flightEventToggle::indicator:checked {
    background: ${accent};
    border-color: ${accent};
}
QFrame#flightChartOverlay {
    background: transparent;
}
QTabBar#flightTabs::tab {
    min-width: 54px;
    padding: 7px 10px;
    border-radius: 6px;
    border-bottom: none;
}
QTabBar#flightTabs::tab:selected {
    background: ${accent};
    color: ${accent_fg};
    border-bottom: none;
}
QTabBar#flightTabs[compact="true"]::tab {
    min-width: 38px;
    padding: 7px 6px;
}
QPushButton#flightChartTool, QPushButton#flightChartFit {
    background: ${card};
    border: 1px solid ${border};
    border-radius: 6px;
    padding: 0px 6px;
    font-weight: 700;
}
QPushButton#flightChartTool:hover, QPushButton#flightChartFit:hover {
    border-color: ${accent_border};
    background: ${raised};
}
QStackedWidget#flightAnalysisStack, QWidget#flightTelemetryChart {
    background: transparent;
}
QFrame#flightUnavailable {
    background: ${bg_alt};
    border: 1px dashed ${border};
    border-radius: 8px;
}
QLabel#flightUnavailableTitle {
    font-size: 15px;
    font-weight: 700;
}
QLabel#flightUnavailableText {
    color: ${text_dim};
    font-size: 13px;
}
QProgressBar#flightProgress {
    min-height: 16px;
    max-height: 16px;
    border-radius: 8px;
}
QProgressBar#flightProgress::chunk {
    border-radius: 7px;
}
)QSS",
};

} // namespace

// Returns the sections joined with no separator. This works because every raw string opens and
// closes with a newline, so the last rule of one section and the first of the next never share a
// line. The result still holds its ${key} slots and its tolvane: image URLs, which resolve only
// through the search path that register_style_search_path adds. A new string is built on every
// call; nothing here caches it.
QString qss_template_text()
{
    // Starts empty. Since SECTIONS is fixed at compile time and non-empty, the returned text is
    // never empty.
    QString out;
    // The range-for walks the sections in declaration order, which is also the cascade order.
    // Moving a section changes which of its rules win over rules of equal specificity in other
    // sections. QString::fromUtf8 decodes each literal as UTF-8.
    for (const char *section : SECTIONS)
        out += QString::fromUtf8(section);
    // The caller receives the template with every ${key} slot still unfilled; compose in
    // ui/theme.cpp replaces them with palette colours.
    return out;
}

} // namespace tolvane
