/*
 * Collects what a watch needs to know and turns it into the station model's settings. The
 * constructor fills the fields, the given options taking precedence over the remembered
 * preferences; from then on the widgets are the only state, and Settings, Preferences and
 * Summarise read them afresh at each call. An mf: option counts only as the check box's first
 * state, and the runs get one rebuilt from the box. While a watch goes on, one line of summary
 * takes the fields' place.
 */
#include "bench/BenchHeader.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QStringList>
#include <algorithm>
#include <optional>

#include "gui/UserDataFiles.h"
#include "options/StartupOptions.h"

namespace zol::bench {

namespace {

// Takes "mf:+" and "MF:-" alike, whatever follows the colon. The size is tested first, so a short
// option such as "mf" is never indexed past its end.
bool GivesMf(const std::string& o) {
  return o.size() >= 3 && (o[0] == 'm' || o[0] == 'M') && (o[1] == 'f' || o[1] == 'F') && o[2] == ':';
}

// What the window options say of clearing the measurements; none where they give no mf:.
std::optional<bool> ClearsMeasurementsGiven(const std::vector<std::string>& windowOptions) {
  // No value here is different from "no": it lets the constructor fall back on the remembered
  // choice.
  if (std::none_of(windowOptions.begin(), windowOptions.end(), GivesMf)) return std::nullopt;
  // The list opens with a program name, as argv does, and the window options follow in their given
  // order. The startup options' own evaluation then decides, so repeated or odd mf: options need
  // no second set of rules here.
  std::vector<std::string> args{"zol-ke-bench"};
  args.insert(args.end(), windowOptions.begin(), windowOptions.end());
  return EvaluateStartupOptions(false, args).clearsMeasurements;
}

// The window options without any mf: (the check box decides it).
std::vector<std::string> WithoutMf(const std::vector<std::string>& windowOptions) {
  std::vector<std::string> kept;
  for (const auto& o : windowOptions)
    if (!GivesMf(o)) kept.push_back(o);
  return kept;
}

// The patterns as typed (the field edits them as they are).
QString Joined(const std::vector<std::string>& patterns) {
  std::string joined;
  // Two patterns COM3 and COM4 become "COM3; COM4"; Patterns() trims the blank off again, so the
  // text reads back as the same list.
  for (const auto& p : patterns) joined += (joined.empty() ? "" : "; ") + p;
  return QString::fromStdString(joined);
}

} // namespace

BenchHeader::BenchHeader(const BenchOptions& options, const BenchPreferences& remembered) {
  auto* form = new QFormLayout(&fields_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  ports_.setObjectName(QStringLiteral("ports"));
  ports_.setPlaceholderText(QStringLiteral("the logger's adapters"));
  ports_.setToolTip(QStringLiteral("Patterns of port names, separated by ';' (* any characters, ? one)"));
  // Given patterns replace the remembered text as a whole; the two are not merged.
  ports_.setText(options.patterns.empty() ? remembered.ports : Joined(options.patterns));
  form->addRow(QStringLiteral("&Ports:"), &ports_);
  history_.setObjectName(QStringLiteral("history"));
  // First the given file, then the remembered one, and the default history file only where neither
  // names one.
  history_.setText(options.historyFile                ? QString::fromStdString(*options.historyFile)
                   : remembered.historyFile.isEmpty() ? gui::BenchHistoryFile()
                                                      : remembered.historyFile);
  browse_.setObjectName(QStringLiteral("browse"));
  browse_.setText(QStringLiteral("&Browse..."));
  auto* historyRow = new QHBoxLayout;
  historyRow->addWidget(&history_, 1);
  historyRow->addWidget(&browse_);
  auto* historyLabel = new QLabel(QStringLiteral("&History file:"), &fields_);
  // Set by hand because the row is a layout, not a single widget: without the buddy the label's
  // Alt key would not reach the field.
  historyLabel->setBuddy(&history_);
  form->addRow(historyLabel, historyRow);
  repeats_.setObjectName(QStringLiteral("repeats"));
  repeats_.setRange(0, 99);
  // The range set above bounds this value too: 120 would show as 99.
  repeats_.setValue(options.maxRepeats ? *options.maxRepeats : remembered.maxRepeats);
  repeats_.setToolTip(QStringLiteral("A run whose logger does not answer is asked again this many times, then it "
                                     "ends as failed with what to check."));
  auto* repeatsRow = new QHBoxLayout;
  repeatsRow->addWidget(&repeats_);
  auto* repeatsLabel = new QLabel(QStringLiteral("&Repeats when a logger does not answer:"), &fields_);
  repeatsLabel->setBuddy(&repeats_);
  form->addRow(repeatsLabel, repeatsRow);
  // After the row is in the form: the label follows the field among the header's children too.
  repeatsRow->addWidget(new QLabel(QStringLiteral("times, then the run fails"), &fields_), 1);
  clears_.setObjectName(QStringLiteral("clearsMeasurements"));
  clears_.setText(QStringLiteral("The update &clears the logger's measurements (mf:+)"));
  // A given mf: wins in both directions, so mf:- unchecks the box even where the remembered choice
  // was to clear.
  clears_.setChecked(ClearsMeasurementsGiven(options.windowOptions).value_or(remembered.clearsMeasurements));
  form->addRow(QString(), &clears_);
  reprogram_.setObjectName(QStringLiteral("reprogram"));
  reprogram_.setText(QStringLiteral("Program &units that already run the newest firmware"));
  reprogram_.setToolTip(QStringLiteral("Unchecked, such a unit is left as it is and its row says "
                                       "\"Already up to date\"."));
  // The option can only switch this on; without it the remembered choice stands.
  reprogram_.setChecked(options.reprogram || remembered.reprogram);
  form->addRow(QString(), &reprogram_);

  summary_.setObjectName(QStringLiteral("summary"));
  summary_.setTextFormat(Qt::PlainText); // patterns and file names: never read as markup
  // The text's width is left out of the layout's reckoning, so a long file name cannot force the
  // window wider; the tooltip holds the whole text.
  summary_.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  summary_.hide();

  QObject::connect(&browse_, &QPushButton::clicked, &browse_, [this] {
    const QString file = QFileDialog::getSaveFileName(browse_.window(), QStringLiteral("History file"), history_.text(),
                                                      QStringLiteral("History (*.jsonl);;All files (*)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog returns an empty name, and the field then keeps what it had.
    if (!file.isEmpty()) history_.setText(QDir::toNativeSeparators(file));
  });
}

// SetEnabled goes through this list, so a new input field must be added here or it stays usable
// while the others are disabled.
std::vector<QWidget*> BenchHeader::Widgets() {
  return {&ports_, &history_, &browse_, &repeats_, &clears_, &reprogram_};
}

std::vector<std::string> BenchHeader::Patterns() const {
  std::vector<std::string> patterns;
  // " COM3 ;; tty* ; " gives "COM3" and "tty*": the split drops empty parts, and the test after
  // trimming drops those of blanks alone. An empty list is valid and stands for the logger's
  // adapters.
  for (const QString& p : ports_.text().split(QLatin1Char(';'), Qt::SkipEmptyParts))
    if (const QString t = p.trimmed(); !t.isEmpty()) patterns.push_back(t.toStdString());
  return patterns;
}

runs::StationSettings BenchHeader::Settings(const std::string& program, const BenchOptions& options) const {
  const bool clears = clears_.isChecked();
  runs::StationSettings settings{
      .program = program, .patterns = Patterns(), .run = RunOptions(clears, repeats_.value())};
  settings.run.historyFile = QDir::toNativeSeparators(HistoryFile()).toStdString();
  settings.run.plain = WithoutMf(options.windowOptions);
  // Added after every given mf: was taken out, so each run gets exactly one and it agrees with the
  // box: "cc:-" and "MF:-" with the box checked become "cc:-" and "mf:+".
  settings.run.plain.push_back(clears ? "mf:+" : "mf:-");
  // Negated, since the box asks for programming such units and the setting for skipping them.
  settings.run.skipUpToDate = !reprogram_.isChecked();
  settings.tracesDir = options.tracesDir ? *options.tracesDir : gui::BenchTracesFolder().toStdString();
  settings.run.keepTraces = options.keepTraces;
  return settings;
}

BenchPreferences BenchHeader::Preferences() const {
  // Filled by position: the values must stay in the order in which BenchPreferences declares its
  // fields.
  return {ports_.text().trimmed(), HistoryFile(), clears_.isChecked(), reprogram_.isChecked(), repeats_.value()};
}

// Writes a snapshot of the fields. ShowWatching does not refresh it, so this has to run after the
// last change and before the summary is shown.
void BenchHeader::Summarise() {
  const std::vector<std::string> patterns = Patterns();
  const QString summary = QStringLiteral("Watching ") +
                          (patterns.empty() ? QStringLiteral("the logger's adapters") : Joined(patterns)) +
                          QStringLiteral("; history %1; repeats %2; ").arg(HistoryFile()).arg(repeats_.value()) +
                          (clears_.isChecked() ? QStringLiteral("clears the measurements (mf:+); ")
                                               : QStringLiteral("keeps the measurements; ")) +
                          (reprogram_.isChecked() ? QStringLiteral("programs up-to-date units too.")
                                                  : QStringLiteral("leaves up-to-date units alone."));
  summary_.setText(summary);
  summary_.setToolTip(summary);
}

void BenchHeader::SetEnabled(bool enabled) {
  for (QWidget* w : Widgets()) w->setEnabled(enabled);
}

// Fields and summary swap places, so that one of the two is shown at a time.
void BenchHeader::ShowWatching(bool watching) {
  fields_.setVisible(!watching);
  summary_.setVisible(watching);
}

} // namespace zol::bench
