// Which serial devices the system lists, in which order, with what identity: against
// sysfs trees built in a temporary folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SysfsTree.h"
#include "platform/SerialDevices.h"

namespace kq::test {
namespace {

// A PC with an FTDI adapter and an Arduino (CDC-ACM), its serial console on ttyS0, the
// three ttyS numbers the 8250 driver registers with no UART behind them, a 16550 on
// ttyS4, a platform UART on ttyS10, and the usual virtual terminals.
void BuildPc(const SysfsTree& tree) {
    const std::string hub = "pci0000:00/0000:00:14.0/usb1";
    tree.UsbDevice(hub + "/1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    tree.Tty("ttyUSB0", hub + "/1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
    tree.UsbDevice(hub + "/1-2", "2341", "0043", "Arduino (www.arduino.cc)", "", "9563533");
    tree.Tty("ttyACM0", hub + "/1-2/1-2:1.0", "usb", "cdc_acm");
    tree.UartTty("ttyS0", "pnp0/00:01", "pnp", "serial", 4);
    for (const char* phantom : {"ttyS1", "ttyS2", "ttyS3"}) {
        tree.UartTty(phantom, std::string("platform/serial8250/") + phantom, "platform",
                     "serial8250", 0);
    }
    tree.UartTty("ttyS4", "pnp0/00:02", "pnp", "serial", 4);
    tree.UartTty("ttyS10", "platform/80860F0A:00", "platform", "dw-apb-uart", 4);
    for (const char* name : {"tty", "tty0", "tty1", "ptmx", "console"}) {
        tree.Virtual(name);
    }
    tree.Consoles("tty0 ttyS0");
}

std::vector<std::string> Names(const std::vector<SerialDevice>& devices) {
    std::vector<std::string> names;
    for (const auto& d : devices) names.push_back(d.name);
    return names;
}

TEST(SerialDevices, UsbFirstThenTheRestWithoutConsoleOrPhantomUarts) {
    SysfsTree tree("kqsysfs");
    BuildPc(tree);
    const auto devices = ListSerialDevices(tree.Roots());
    ASSERT_EQ(Names(devices), (std::vector<std::string>{"ttyUSB0", "ttyACM0", "ttyS4", "ttyS10"}));

    const SerialDevice& ftdi = devices[0];
    EXPECT_EQ(ftdi.path, tree.Dev("ttyUSB0").string());
    EXPECT_EQ(ftdi.driver, "ftdi_sio");
    EXPECT_EQ(ftdi.vendorId, "0403");
    EXPECT_EQ(ftdi.productId, "6001");
    EXPECT_EQ(ftdi.manufacturer, "FTDI");
    EXPECT_EQ(ftdi.product, "FT232R USB UART");
    EXPECT_EQ(ftdi.serial, "A50285BI");
    EXPECT_EQ(DescribeAdapter(ftdi), "FTDI FT232R USB UART (0403:6001, serial A50285BI)");

    const SerialDevice& acm = devices[1];
    EXPECT_EQ(acm.driver, "cdc_acm");
    EXPECT_EQ(acm.vendorId, "2341");
    EXPECT_EQ(DescribeAdapter(acm), "Arduino (www.arduino.cc) (2341:0043, serial 9563533)");

    // Behind the serial-base port and ctrl devices, the hardware's own driver.
    EXPECT_EQ(devices[2].driver, "serial");
    EXPECT_EQ(devices[3].driver, "dw-apb-uart");
    EXPECT_FALSE(devices[2].IsUsb());
    EXPECT_EQ(DescribeAdapter(devices[3]), "");
}

// The console is read from the system, not assumed to be ttyS0; each active one is left out.
TEST(SerialDevices, EveryActiveConsoleIsLeftOut) {
    struct Case {
        const char* active;
        std::vector<std::string> listed;
    };
    const std::vector<Case> cases = {
        {"tty0", {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS4", "ttyS10"}},
        {"ttyS4 ttyUSB0", {"ttyACM0", "ttyS0", "ttyS10"}},
        {"ttyS0 ttyS10", {"ttyUSB0", "ttyACM0", "ttyS4"}},
    };
    for (const Case& c : cases) {
        SysfsTree tree("kqconsole");
        BuildPc(tree);
        tree.Consoles(c.active);
        EXPECT_EQ(Names(ListSerialDevices(tree.Roots())), c.listed) << c.active;
    }
}

TEST(SerialDevices, NumbersInNamesCompareAsNumbers) {
    SysfsTree tree("kqorder");
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM1", "ttyUSB0"}) {
        tree.UsbDevice(std::string("usb1/") + name, "0403", "6015", "FTDI", "FT231X", "");
        tree.Tty(name, std::string("usb1/") + name + "/if/" + name, "usb-serial", "ftdi_sio");
    }
    tree.Tty("ttyAMA0", "platform/fe201000.serial", "amba", "uart-pl011");
    tree.UartTty("ttyS12", "pnp0/00:03", "pnp", "serial", 4);
    tree.UartTty("ttyS9", "pnp0/00:04", "pnp", "serial", 4);
    EXPECT_EQ(Names(ListSerialDevices(tree.Roots())),
              (std::vector<std::string>{"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM1", "ttyAMA0",
                                        "ttyS9", "ttyS12"}));
}

TEST(SerialDevices, NoTtyClassMeansNoDevices) {
    EXPECT_TRUE(ListSerialDevices({"/nonexistent-sys", "/dev", "/proc"}).empty());
}

}  // namespace
}  // namespace kq::test
