#include "SerialDevices.h"

#include "DeviceWatch.h"
#include "PortAlias.h"
#include "PortNames.h"
#include "TempEnvTest.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A /sys and /dev as the kernel and udev lay them out, under a temporary root.
class FakeDeviceTree : public TTempEnvTest {
protected:
  void SetUp() override {
    TTempEnvTest::SetUp();
    FRoot = Root() / "tree";
    fs::create_directories(FRoot / "sys/class/tty");
    fs::create_directories(FRoot / "dev/serial/by-id");
    fs::create_directories(FRoot / "sys/bus/usb-serial/drivers/ftdi_sio");
  }

  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }

  // A tty whose device has a driver, under devicePath in /sys/devices; the
  // USB device above it tells its maker and model when given.
  void AddTty(const std::string& name, const std::string& devicePath, const std::string& maker = {},
              const std::string& model = {}) {
    const fs::path device = FRoot / "sys/devices" / devicePath;
    const fs::path tty = device / "tty" / name;
    fs::create_directories(tty);
    fs::create_directory_symlink(FRoot / "sys/bus/usb-serial/drivers/ftdi_sio", device / "driver");
    fs::create_directory_symlink(device, tty / "device");
    fs::create_directory_symlink(tty, FRoot / "sys/class/tty" / name);
    if (!maker.empty())
      Write(device.parent_path().parent_path() / "manufacturer", maker);
    if (!model.empty())
      Write(device.parent_path().parent_path() / "product", model);
    Write(FRoot / "dev" / name, "");
  }

  void Remove(const std::string& name) {
    fs::remove(FRoot / "sys/class/tty" / name);
    fs::remove(FRoot / "dev" / name);
    for (const auto& link : fs::directory_iterator(FRoot / "dev/serial/by-id"))
      if (fs::read_symlink(link.path()).filename() == name)
        fs::remove(link.path());
  }

  std::vector<std::string> Listed() const {
    std::vector<std::string> lines;
    for (const TPortChoice& choice : PortChoices(FRoot.string()))
      lines.push_back(choice.Name.substr(choice.Name.rfind('/') + 1) +
                      (choice.Details.empty() ? "" : " (" + choice.Details + ")"));
    return lines;
  }

  fs::path FRoot;
};

TEST_F(FakeDeviceTree, ListsPresentDevicesByStableNameWithMakerAndModel) {
  AddTty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "FTDI", "FT232R USB UART");
  fs::create_symlink("../../ttyUSB0",
                     FRoot / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0");
  AddTty("ttyACM0", "pci0/usb1/1-2/1-2:1.0/ttyACM0", "", "Arduino Uno");
  // Built-in UARTs: the kernel makes every slot; type 0 is an empty one.
  AddTty("ttyS0", "platform/serial8250/ttyS0");
  Write(FRoot / "sys/class/tty/ttyS0/type", "4");
  AddTty("ttyS1", "platform/serial8250/ttyS1");
  Write(FRoot / "sys/class/tty/ttyS1/type", "0");
  // A virtual console has no device behind it.
  fs::create_directories(FRoot / "sys/devices/virtual/tty/tty1");
  fs::create_directory_symlink(FRoot / "sys/devices/virtual/tty/tty1",
                               FRoot / "sys/class/tty/tty1");
  Write(FRoot / "dev/tty1", "");
  // Gone from /dev (unplugged as we look).
  AddTty("ttyUSB5", "pci0/usb1/1-3/1-3:1.0/ttyUSB5", "Prolific", "PL2303");
  fs::remove(FRoot / "dev/ttyUSB5");

  // By path, so the stable names come first.
  EXPECT_EQ(Listed(),
            (std::vector<std::string>{
                "usb-FTDI_FT232R_USB_UART_A1B2-if00-port0 (FTDI FT232R USB UART, ttyUSB0)",
                "ttyACM0 (Arduino Uno, ttyACM0)",
                "ttyS0",
            }));
  const std::vector<TSerialDevice> devices = SerialDevices(FRoot.string());
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].Path,
            (FRoot / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0").string());
  EXPECT_EQ(DescribeSerialDevice(devices[1]),
            (FRoot / "dev/ttyACM0").string() + " (Arduino Uno, ttyACM0)");
}

TEST_F(FakeDeviceTree, FollowsPluggingAndAliases) {
  EXPECT_EQ(Listed(), std::vector<std::string>{});
  AddTty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "FTDI", "FT232R USB UART");
  EXPECT_EQ(Listed(), std::vector<std::string>{"ttyUSB0 (FTDI FT232R USB UART, ttyUSB0)"});
  Remove("ttyUSB0");
  EXPECT_EQ(Listed(), std::vector<std::string>{});

  // Aliases after the devices; COM1 to COM6 are offered anyway.
  std::string error;
  ASSERT_TRUE(PublishPortAlias("COM4", "/dev/null", error)) << error;
  ASSERT_TRUE(PublishPortAlias("COM9", "/dev/null", error)) << error;
  EXPECT_EQ(Listed(), std::vector<std::string>{"COM9 (alias of /dev/null)"});
  RemovePortAlias("COM9");
  RemovePortAlias("COM4");
  EXPECT_EQ(Listed(), std::vector<std::string>{});
}

// A uevent of the machine's own tty, as the kernel sends one when a device
// comes or goes. Writing "change" to its uevent file only asks the kernel
// to announce it again.
TEST(DeviceWatch, ReportsATtyEvent) {
  TDeviceWatch watch;
  const TReadiness readiness = watch.Readiness();
  if (readiness.Kind != TReadiness::TKind::Descriptor)
    GTEST_SKIP() << "no udev monitor here";
  const char* uevent = "/sys/class/tty/tty0/uevent";
  std::ofstream trigger(uevent);
  if (geteuid() != 0 || !trigger)
    GTEST_SKIP() << "needs root and a writable " << uevent << " to make a device event";
  EXPECT_FALSE(watch.TakeEvents());
  trigger << "change\n";
  trigger.close();
  pollfd ready{static_cast<int>(readiness.Value), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 5000), 1) << "no event within 5 s";
  EXPECT_TRUE(watch.TakeEvents());
  EXPECT_FALSE(watch.TakeEvents());
}

} // namespace
