/*
 * Shows one table row per port and rewrites only what differs from the last drawing. Draw compares
 * the new rows with drawn_, lets FillRow change the cells and the button, stores the rows, puts
 * the selection back on its port and calls Fit when a width may have changed. Tick is the lighter
 * path between two draws: it moves elapsed times and countdowns on and records them in drawn_, so
 * that the next Draw compares with what is really on screen. Selection and buttons are tied to a
 * port's path instead of a row number, because rows shift when ports come and go.
 */
#include "bench/BenchTable.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <optional>

#include "bench/BenchColumns.h"
#include "bench/BenchElideDelegate.h"
#include "bench/BenchProgressDelegate.h"
#include "bench/RowTexts.h"
#include "bench/ShownText.h"
#include "platform/TextEscape.h"

namespace zol::bench {

namespace {

// Indexed by column number, so the order has to be that of the column constants. The empty text
// heads the column of buttons.
const char* const cHeaders[BenchTable::cColumns] = {"Port",   "State", "",       "Progress", "Elapsed",
                                                    "Logger", "Unit",  "Before", "After",    "USB serial"};
constexpr int cPadding = 16; // a cell's margins around its text
constexpr int cProgressWidth = 80;

// An invalid colour means that the row keeps the view's own background; FillRow tests for it
// before it makes a brush.
QColor Background(const runs::PortRow& row) {
  switch (row.state) {
  case runs::RowState::Done:
    return QColor(0xc8, 0xef, 0xc8);
  case runs::RowState::UpToDate:
  case runs::RowState::Newer:
    return QColor(0xd6, 0xee, 0xe6); // done, but nothing was programmed
  case runs::RowState::Unplugged:    // amber while the run still goes on, red when it has ended
    if (row.running) return QColor(0xf9, 0xd8, 0x9c);
    return QColor(0xf6, 0xc6, 0xc6);
  case runs::RowState::Failed:
    return QColor(0xf6, 0xc6, 0xc6);
  case runs::RowState::Cancelled:
    return QColor(0xf2, 0xe6, 0xb8);
  default:
    return {};
  }
}

// A row whose logger has gone after its run: its texts greyed, its colour kept.
QColor Foreground(const runs::PortRow& row) { return row.present ? QColor() : QColor(0x6a, 0x6a, 0x6a); }

QStyle::StandardPixmap IconOf(const runs::PortRow& row) {
  switch (row.state) {
  case runs::RowState::Done:
    return QStyle::SP_DialogApplyButton;
  case runs::RowState::UpToDate:
  case runs::RowState::Newer:
    return QStyle::SP_MessageBoxInformation;
  case runs::RowState::Unplugged:
    return row.running ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxCritical;
  case runs::RowState::Failed:
    return QStyle::SP_MessageBoxCritical;
  case runs::RowState::Cancelled:
    return QStyle::SP_MessageBoxWarning;
  default:
    return QStyle::SP_BrowserReload;
  }
}

// The bar's percentage; none where the row shows no bar.
std::optional<int> Bar(const runs::PortRow& row) {
  // A finished row shows a full bar whatever percentage it last reported.
  if (row.state == runs::RowState::Done) return 100;
  // An updating row has its bar from 0 on. In the other states a bar stays while percent is above
  // 0, so a run that failed at 40 still shows how far it came.
  if (row.state == runs::RowState::Updating || row.percent > 0) return std::clamp(row.percent, 0, 100);
  return std::nullopt;
}

// The texts of a column that is measured for its width.
std::string TextOf(const runs::PortRow& row, int column) {
  switch (column) {
  case BenchTable::cPort:
    return row.port;
  case BenchTable::cLogger:
    return row.logger;
  case BenchTable::cUnit:
    return row.unit;
  case BenchTable::cBefore:
    return row.before;
  case BenchTable::cAfter:
    return row.after;
  case BenchTable::cSerial:
    return row.serial;
  // The state, elapsed, progress and action columns come back empty here; Fit has rules of its own
  // for their widths.
  default:
    return {};
  }
}

} // namespace

BenchTable::BenchTable(QWidget* parent) : QTableWidget(parent) {
  setObjectName(QStringLiteral("table"));
  setColumnCount(cColumns);
  QStringList headers;
  for (const char* h : cHeaders) headers << QString::fromLatin1(h);
  setHorizontalHeaderLabels(headers);
  verticalHeader()->hide();
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One row is selected at a time; the details under the table show it.
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setWordWrap(false);
  // A sentence keeps its beginning; a long port path its beginning and end. The whole text is in
  // the cell's tool tip and in the details.
  setTextElideMode(Qt::ElideRight);
  // The view does not take ownership of a delegate, so the table is made its parent.
  setItemDelegateForColumn(cPort, new BenchElideDelegate(Qt::ElideMiddle, this));
  setItemDelegateForColumn(cProgress, new BenchProgressDelegate(this));
  // Fit alone decides the widths; the user cannot drag them.
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setHighlightSections(false);
  // Rows as low as a line of text allows, with a button that fits into them.
  const int rowHeight = fontMetrics().height() + 10;
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(rowHeight);
  connect(this, &QTableWidget::itemSelectionChanged, this, [this] {
    // Draw sets selecting_ while it moves the selection itself; such a change must neither replace
    // selected_ nor send the signal from here.
    if (selecting_) return;
    const auto rows = selectionModel()->selectedRows();
    const int r = rows.isEmpty() ? -1 : rows.front().row();
    // The row is turned into its port at once, as its number may belong to another port after the
    // next Draw. An empty port stands for no selection.
    selected_ = r >= 0 && static_cast<std::size_t>(r) < drawn_.size() ? drawn_[static_cast<std::size_t>(r)].port : "";
    emit SelectedPortChanged();
  });
  Fit();
}

std::string BenchTable::SelectedPort() const { return selected_; }

// Null when the cell has no button, which SetAction takes as the sign to create one.
QPushButton* BenchTable::ActionButton(int row) const { return qobject_cast<QPushButton*>(cellWidget(row, cAction)); }

// Retry goes before Cancel, and offerCancel holds back Cancel alone. A run that is already being
// cancelled offers nothing, so it cannot be cancelled a second time from its row.
BenchTable::Action BenchTable::ActionOf(const runs::PortRow& row, bool offerCancel) {
  if (row.retry) return Action::Retry;
  if (offerCancel && row.running && !row.cancelling) return Action::Cancel;
  return Action::None;
}

// Creates the item on first use and hands it to the table, which owns it from then on; the result
// is not null for a cell inside the table.
QTableWidgetItem* BenchTable::Cell(int row, int column) {
  QTableWidgetItem* cell = item(row, column);
  if (cell == nullptr) {
    cell = new QTableWidgetItem;
    setItem(row, column, cell);
  }
  return cell;
}

void BenchTable::SetCellText(int row, int column, const QString& text, const QString& toolTip) {
  QTableWidgetItem* cell = Cell(row, column);
  // Text and tool tip are compared separately, since a caller passes both even when just one has
  // changed, as with a state whose details alone are new.
  if (cell->text() != text) cell->setText(text);
  if (cell->toolTip() != toolTip) cell->setToolTip(toolTip);
}

// Makes the button of a row match its action. An existing button is reused for another action or
// port, which works because its click handler reads both from the button's properties at the
// moment of the click and remembers no row.
void BenchTable::SetAction(int index, const runs::PortRow& row, Action action) {
  QPushButton* button = ActionButton(index);
  if (action == Action::None) {
    if (button != nullptr) removeCellWidget(index, cAction);
    return;
  }
  if (button == nullptr) {
    button = new QPushButton;
    button->setFixedHeight(verticalHeader()->defaultSectionSize() - 2);
    button->setMinimumWidth(0); // as wide as its column
    connect(button, &QPushButton::clicked, this, [this, button] {
      const QByteArray port = button->property("port").toByteArray();
      if (button->property("action").toInt() == static_cast<int>(Action::Retry)) emit RetryClicked(port);
      else emit CancelClicked(port);
    });
    // From here on the table owns the button.
    setCellWidget(index, cAction, button);
  }
  button->setText(action == Action::Retry ? QStringLiteral("Retry") : QStringLiteral("Cancel"));
  button->setToolTip(action == Action::Retry ? QStringLiteral("Run the update of this logger again now")
                                             : QStringLiteral("Cancel this logger's update alone"));
  button->setProperty("action", static_cast<int>(action));
  button->setProperty("port", QByteArray::fromStdString(row.port)); // the exact path, every byte
}

// Updates the cells in which row differs from drawn, the row last shown at this index; a null
// drawn marks a new row and fills every cell. Elapsed time, state, icon, bar and background are
// compared as they appear on screen, so a change that would not show leaves the cell alone.
void BenchTable::FillRow(int index, const runs::PortRow& row, const runs::PortRow* drawn, bool offerCancel) {
  // A null drawn answers before field is called, so the comparisons below may dereference their
  // row freely.
  const auto changed = [drawn](auto field) { return drawn == nullptr || field(*drawn); };
  const auto plain = [this, index](int column, const std::string& text) {
    SetCellText(index, column, Q(text), Q(text));
  };
  if (changed([&](const runs::PortRow& d) { return d.port != row.port; })) plain(cPort, row.port);
  if (changed([&](const runs::PortRow& d) { return d.serial != row.serial; })) plain(cSerial, row.serial);
  // The state goes into the cell and the details into its tool tip, so a change of either one
  // rewrites the cell.
  if (changed(
          [&](const runs::PortRow& d) { return StateText(d) != StateText(row) || DetailsText(d) != DetailsText(row); }))
    SetCellText(index, cState, Q(StateText(row)), Lines(DetailsText(row)));
  // A new icon is a change of the cell even when it is the same picture: set only when it differs.
  if (changed([&](const runs::PortRow& d) { return IconOf(d) != IconOf(row); }))
    Cell(index, cState)->setIcon(style()->standardIcon(IconOf(row)));
  if (changed([&](const runs::PortRow& d) { return d.logger != row.logger; })) plain(cLogger, row.logger);
  if (changed([&](const runs::PortRow& d) { return d.unit != row.unit; })) plain(cUnit, row.unit);
  if (changed([&](const runs::PortRow& d) { return d.before != row.before; })) plain(cBefore, row.before);
  if (changed([&](const runs::PortRow& d) { return d.after != row.after; })) plain(cAfter, row.after);
  if (changed([&](const runs::PortRow& d) { return ElapsedText(d.elapsed) != ElapsedText(row.elapsed); }))
    plain(cElapsed, ElapsedText(row.elapsed));
  if (changed([&](const runs::PortRow& d) { return Bar(d) != Bar(row); })) {
    // An invalid QVariant takes the percentage away again, and the delegate then paints no bar.
    const auto bar = Bar(row);
    Cell(index, cProgress)->setData(BenchProgressDelegate::cPercentRole, bar ? QVariant(*bar) : QVariant());
  }
  // The colour on every cell of the row (the action cell's item shows it behind the button).
  if (changed([&](const runs::PortRow& d) { return Background(d) != Background(row) || d.present != row.present; })) {
    const QColor background = Background(row);
    // The default brush removes a colour left from an earlier state.
    const QBrush brush = background.isValid() ? QBrush(background) : QBrush();
    const QColor foreground = Foreground(row);
    // Cell creates the missing items here, so that columns without a text carry the colour too.
    for (int c = 0; c < cColumns; ++c) {
      Cell(index, c)->setBackground(brush);
      Cell(index, c)->setForeground(foreground.isValid() ? QBrush(foreground) : QBrush());
    }
  }
  // The view shows every cell widget it has: a button only where the row offers its action.
  const Action action = ActionOf(row, offerCancel);
  // actions_ holds the action each row's button was last set for. The port is tested as well: when
  // ttyUSB0 goes and ttyUSB1 moves up into its row, both offering Cancel, the action is the same
  // but the button still carries ttyUSB0 and would cancel the wrong port.
  const auto at = static_cast<std::size_t>(index);
  if (drawn == nullptr || at >= actions_.size() || actions_[at] != action || drawn->port != row.port)
    SetAction(index, row, action);
  if (actions_.size() <= at) actions_.resize(at + 1, Action::None);
  actions_[at] = action;
}

// Brings the table to the given rows. Old and new rows are matched by index, so when one
// disappears at the top, those below are compared with their former neighbours and rewritten where
// they differ.
void BenchTable::Draw(const std::vector<runs::PortRow>& rows, bool offerCancel) {
  const int count = static_cast<int>(rows.size());
  bool measure = rows.size() != drawn_.size();
  if (rowCount() != count) setRowCount(count);
  // Both lists are cut to the new length but not extended: an index past the end of drawn_ is how
  // a new row is recognised below.
  if (drawn_.size() > rows.size()) drawn_.resize(rows.size());
  if (actions_.size() > rows.size()) actions_.resize(rows.size());
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const runs::PortRow* drawn = at < drawn_.size() ? &drawn_[at] : nullptr;
    // offerCancel can change while the row itself stays equal; without this test its button would
    // remain as it was.
    const bool offerChanged = at < actions_.size() && actions_[at] != ActionOf(rows[at], offerCancel);
    if (drawn == nullptr || !(*drawn == rows[at]) || offerChanged) {
      // Fit measures every row, so it is asked for only when a text that counts for a width has
      // changed.
      for (int c : {cPort, cLogger, cUnit, cBefore, cAfter, cSerial})
        if (drawn == nullptr || TextOf(*drawn, c) != TextOf(rows[at], c)) measure = true;
      // The state's text is compared by length alone: a countdown from 25 s to 24 s leaves the
      // widths as they are, one from 10 s to 9 s measures again.
      if (drawn == nullptr || ActionOf(*drawn, offerCancel) != ActionOf(rows[at], offerCancel) ||
          StateText(*drawn).size() != StateText(rows[at]).size() ||
          Bar(*drawn).has_value() != Bar(rows[at]).has_value())
        measure = true;
      FillRow(i, rows[at], drawn, offerCancel);
    }
  }
  // Stored before the selection is restored and Fit runs, as both work from drawn_.
  drawn_ = rows;

  // The selection follows its port when rows came or went before it.
  int selectedRow = -1;
  for (std::size_t i = 0; i < drawn_.size(); ++i)
    if (!selected_.empty() && drawn_[i].port == selected_) selectedRow = static_cast<int>(i);
  const auto current = selectionModel()->selectedRows();
  const int shown = current.isEmpty() ? -1 : current.front().row();
  if (shown != selectedRow) {
    selecting_ = true;
    if (selectedRow >= 0) selectRow(selectedRow);
    else clearSelection();
    selecting_ = false;
    // The selected port has gone. The selection handler was held back above, so the signal is sent
    // here, after selected_ is cleared, and a receiver that asks for SelectedPort gets the empty
    // one.
    if (selectedRow < 0 && !selected_.empty()) {
      selected_.clear();
      emit SelectedPortChanged();
    }
  }
  if (measure) Fit();
}

// Moves on what time alone changes. When the number of rows or the port at an index no longer
// matches, nothing is touched there and the next Draw sorts it out. Other differences are not
// copied into drawn_ either, so Draw still finds them.
void BenchTable::Tick(const std::vector<runs::PortRow>& rows) {
  if (rows.size() != drawn_.size()) return;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const runs::PortRow& row = rows[i];
    runs::PortRow& drawn = drawn_[i];
    if (row.port != drawn.port) continue;
    const int index = static_cast<int>(i);
    if (const std::string elapsed = ElapsedText(row.elapsed); elapsed != ElapsedText(drawn.elapsed))
      SetCellText(index, cElapsed, Q(elapsed), Q(elapsed));
    drawn.elapsed = row.elapsed;
    // Only a pure countdown is handled here: still waiting, with the same purpose and advice. The
    // text is made from drawn instead of row, so that no other changed field reaches the screen
    // before Draw has compared it.
    if (row.state == runs::RowState::Waiting && drawn.state == runs::RowState::Waiting &&
        row.waitText == drawn.waitText && row.advice == drawn.advice && row.waitSeconds != drawn.waitSeconds) {
      drawn.waitSeconds = row.waitSeconds;
      SetCellText(index, cState, Q(StateText(drawn)), Lines(DetailsText(drawn)));
    }
  }
}

// Runs Fit after the base class has handled the resize. The viewport also changes its width when
// the vertical scroll bar comes or goes, not just with the window.
bool BenchTable::viewportEvent(QEvent* event) {
  const bool handled = QTableWidget::viewportEvent(event);
  if (event->type() == QEvent::Resize) Fit();
  return handled;
}

// Gives each column a natural width, a least width and its turn in giving way, then lets
// FitColumns share out the viewport's width among them. It reads drawn_ and actions_, so both have
// to be up to date before the call.
void BenchTable::Fit() {
  const QFontMetrics metrics = fontMetrics();
  const auto width = [&](const QString& text) { return metrics.horizontalAdvance(text) + cPadding; };
  std::vector<ColumnNeed> needs(cColumns);
  for (int c = 0; c < cColumns; ++c) {
    auto& need = needs[static_cast<std::size_t>(c)];
    need.natural = width(QString::fromLatin1(cHeaders[c]));
    need.least = need.natural;
    // The port and the state are shown even in an empty table; the other text columns appear once
    // a row has something to put there.
    need.shown = c == cPort || c == cState;
    for (const auto& row : drawn_)
      if (const std::string text = TextOf(row, c); !text.empty()) {
        need.shown = true;
        need.natural = std::max(need.natural, width(Q(text)));
      }
  }
  // Cut first: the port path (in the middle), then the logger and the unit, last the sentence.
  const int available = viewport()->width();
  auto& port = needs[cPort];
  // The sample path caps the natural width, so that one very long path does not push the other
  // columns aside; the delegate cuts the middle out of it.
  port.natural = std::min(port.natural, width(QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0")));
  port.least = std::min(port.natural, width(QStringLiteral("/dev/ttyUSB10")));
  for (const int c : {cLogger, cUnit}) {
    auto& need = needs[static_cast<std::size_t>(c)];
    // Bounded by the natural width, as a column of short texts must not be given a least width
    // greater than it needs.
    need.least = std::min(need.natural, width(QStringLiteral("26135 ZOL6")));
    need.shrinkOrder = c == cLogger ? 1 : 2;
  }
  auto& state = needs[cState];
  // The state cell has an icon before its text, so the icon's width and a gap of 8 are added.
  for (const auto& row : drawn_)
    state.natural = std::max(state.natural, width(Q(StateText(row))) + iconSize().width() + 8);
  state.natural = std::min(state.natural, width(QString(64, QLatin1Char('m'))));
  // About a third of the viewport, held between the two sample texts. If these measure 130 and 300
  // pixels, a viewport of 600 gives 210 and one of 1000 gives 300 instead of 350.
  state.least = std::min(state.natural, std::clamp(available * 35 / 100, width(QStringLiteral("Failed: The unit")),
                                                   width(QStringLiteral("Waiting for the unit to restart: 25 s"))));
  state.shrinkOrder = 3;
  auto& action = needs[cAction];
  // The column of buttons is hidden while no row offers an action.
  action.shown = false;
  for (const auto& a : actions_) action.shown = action.shown || a != Action::None;
  // Measured on real buttons, because the style decides how much room they take round their text.
  // Equal natural and least widths leave nothing to cut.
  action.natural = action.least = std::max(QPushButton(QStringLiteral("Cancel")).sizeHint().width(),
                                           QPushButton(QStringLiteral("Retry")).sizeHint().width()) +
                                  6;
  auto& progress = needs[cProgress];
  progress.shown = std::any_of(drawn_.begin(), drawn_.end(), [](const runs::PortRow& r) { return Bar(r).has_value(); });
  progress.natural = progress.least = std::max(progress.natural, cProgressWidth);
  auto& elapsed = needs[cElapsed];
  elapsed.shown = !drawn_.empty();
  // Tick writes new times without calling Fit, so the column has room for the minutes from the
  // start, while it still shows a few seconds.
  elapsed.natural = elapsed.least = std::max(elapsed.natural, width(QStringLiteral("0 min 00 s")));

  const std::vector<int> widths = FitColumns(needs, available, cState);
  // Setting a width can make the viewport resize and so call Fit again. Storing the widths before
  // they are applied lets that inner call end here when it arrives at the same result.
  if (widths == fitted_) return;
  fitted_ = widths;
  for (int c = 0; c < cColumns; ++c) {
    const int w = widths[static_cast<std::size_t>(c)];
    // A width of 0 from FitColumns means that the column is hidden.
    setColumnHidden(c, w == 0);
    if (w > 0) setColumnWidth(c, w);
  }
}

} // namespace zol::bench
