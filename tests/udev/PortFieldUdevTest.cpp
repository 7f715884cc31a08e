// The window's port field in a test bed: the window lists the logger's adapters from sysfs and
// follows their add and remove uevents, keeping the text in the field. With udev events the
// window has no rescan, so the list can only have changed at a uevent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <chrono>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "ScriptedDialogs.h"
#include "UdevTestBed.h"
#include "app/PortChangeNotifier.h"
#include "comm/SerialPortList.h"

namespace zol::test {
namespace {

using namespace std::chrono_literals;

QStringList Items(const QComboBox& field) {
  QStringList list;
  for (int i = 0; i < field.count(); ++i) list << field.itemText(i);
  return list;
}

TEST(PortFieldUdev, FollowsAddAndRemoveUeventsKeepingTheText) {
  if (const auto reason = TestBedUnavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  UdevTestBed bed;
  bed.Plug(EmulatedAdapter{}, false);
  ASSERT_TRUE(app::PortChangeNotifier([] { return std::vector<std::string>{}; }).UsesUdevEvents());

  ScriptedDialogs dialogs;
  auto deps = TestDeps(dialogs, false);
  deps.listPorts = nullptr; // the port list as the program reads it
  deps.watchPorts = true;
  AppWindows windows(std::move(deps));
  QComboBox& field = windows.Main().cbxPort();
  ASSERT_EQ(Items(field), QStringList{"/dev/ttyUSB0"});
  field.setEditText(QStringLiteral("/dev/ttyUSB7"));

  EmulatedAdapter second;
  second.tty = "ttyUSB1";
  second.serial = "D30A1B2D";
  bed.Plug(second);
  EXPECT_TRUE(WaitFor([&] { return field.count() == 2; }, 10s)) << Items(field).join(' ').toStdString();
  EXPECT_EQ(Items(field), (QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
  EXPECT_EQ(field.currentText(), QStringLiteral("/dev/ttyUSB7"));

  bed.Unplug("ttyUSB0");
  EXPECT_TRUE(WaitFor([&] { return field.count() == 1; }, 10s)) << Items(field).join(' ').toStdString();
  EXPECT_EQ(Items(field), QStringList{"/dev/ttyUSB1"});
  EXPECT_EQ(field.currentText(), QStringLiteral("/dev/ttyUSB7"));
  field.hidePopup();
}

} // namespace
} // namespace zol::test
