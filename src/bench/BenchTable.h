#pragma once
// The bench's table: one row per port with its run's state, its own Retry or Cancel, the bar, the
// time and the identities. It is drawn from the bench's rows, and only what changed since the last
// draw is set. The columns share the view's width (BenchColumns.h): an empty column takes none, the
// state takes what is left, so that nothing needs scrolling sideways on a small screen. The
// selected row stays selected by its port when rows come and go.
#include <QPushButton>
#include <QTableWidget>
#include <string>
#include <vector>

#include "runs/StationRow.h"

class QEvent;

namespace zol::bench {

class BenchTable final : public QTableWidget {
  Q_OBJECT

public:
  // What a technician watches first comes first (port, state with its Retry or Cancel, the bar,
  // the time), so that they stay in view on a small screen; the identities follow.
  enum Column { cPort, cState, cAction, cProgress, cElapsed, cLogger, cUnit, cBefore, cAfter, cSerial, cColumns };
  // What a row's action button does.
  enum class Action { None, Retry, Cancel };

  explicit BenchTable(QWidget* parent = nullptr);

  // Draws the rows. offerCancel: a running row gets its own Cancel (while watching).
  void Draw(const std::vector<runs::PortRow>& rows, bool offerCancel);
  // Only the times move: the elapsed cells and the countdown of a wait.
  void Tick(const std::vector<runs::PortRow>& rows);
  // The rows as the table shows them.
  const std::vector<runs::PortRow>& Drawn() const { return drawn_; }
  // The port of the selected row; "" when none is selected.
  std::string SelectedPort() const;
  // The row's action button, none where it offers none.
  QPushButton* ActionButton(int row) const;
  static Action ActionOf(const runs::PortRow& row, bool offerCancel);

signals:
  // The port's path exactly as the bench has it (every byte).
  void RetryClicked(const QByteArray& port);
  void CancelClicked(const QByteArray& port);
  void SelectedPortChanged();

protected:
  // A new width of the view (the window's, or a scroll bar that came or went) fits the columns anew.
  bool viewportEvent(QEvent* event) override;

private:
  void FillRow(int index, const runs::PortRow& row, const runs::PortRow* drawn, bool offerCancel);
  QTableWidgetItem* Cell(int row, int column);
  void SetCellText(int row, int column, const QString& text, const QString& toolTip);
  void SetAction(int index, const runs::PortRow& row, Action action);
  // The widths of the columns for the rows drawn and the view's width.
  void Fit();

  std::vector<runs::PortRow> drawn_;
  std::vector<Action> actions_; // the action each row offers as drawn
  std::string selected_;        // the port of the selected row
  bool selecting_ = false;      // the selection is being put back after a draw
  std::vector<int> fitted_;     // the widths last set
};

} // namespace zol::bench
