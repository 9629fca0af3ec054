/*
 * Checks how device ids and kind values are classified and named, how errors print, and how the
 * factory turns a kind, or a search over the kinds, into opened glasses. The factory tests script
 * a fake HID library and TCP connector, call new_glasses or any_glasses, then read the fakes'
 * counters and logs to prove which devices were touched and in what order. The HID context beneath
 * initialises the library once and remembers a failure, which several tests count. Opened glasses
 * are declared after their environment, so they are destroyed before it. The last test runs on the
 * real library and the host's own devices.
 */
#include "glasses_drivers/factory.hpp"

#include <gtest/gtest.h>

#include "driver_env.hpp"
#include "glasses_drivers/ar_device_type.hpp"

namespace glasses_drivers {
namespace {

using FakeEnv = fake::DriverEnv;

// Rows give the product id before the vendor id, as glasses_kind_from_ids takes them; hid_info in
// the other tests takes the vendor first.
TEST(ArDeviceType, ClassifiesIdsFirstMatchWins) {
    struct Case {
        std::uint16_t product;
        std::uint16_t vendor;
        std::optional<ArDeviceType> kind;
    };
    // Rows with vendor 0x0000 show products that decide the kind alone. Order matters where two
    // rules could match: 0x0438 with vendor 0x04D2 is XrealOne, while 0x1234 with the same vendor
    // falls through to the vendor rule and is Rokid. The Nreal ids count only as exact pairs, so
    // each product combined with the other's vendor gives nothing.
    const Case cases[] = {
        {0x0424, 0x35CA, ArDeviceType::Xreal},  // product ids win over vendors
        {0x0426, 0x3318, ArDeviceType::Xreal},
        {0x0428, 0x0000, ArDeviceType::Xreal},
        {0x0432, 0x3318, ArDeviceType::Xreal},
        {0x0435, 0x3318, ArDeviceType::XrealOne},
        {0x0437, 0x0000, ArDeviceType::XrealOne},
        {0x0438, 0x04D2, ArDeviceType::XrealOne},
        {0x0439, 0x3318, std::nullopt},
        {0x573C, 0x0486, ArDeviceType::Nreal},
        {0x0680, 0x05A9, ArDeviceType::Nreal},
        {0x0680, 0x0486, std::nullopt},  // the two Nreal pairs swapped
        {0x573C, 0x05A9, std::nullopt},
        {0x1011, 0x35CA, ArDeviceType::Viture},
        {0xAF50, 0x1BBB, ArDeviceType::RayNeo},
        {0xAF51, 0x1BBB, std::nullopt},
        {0x1234, 0x04D2, ArDeviceType::Rokid},
        {0xAF50, 0x04D2, ArDeviceType::Rokid},
        {0x0000, 0x0000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.product << ":" << c.vendor);
        EXPECT_EQ(glasses_kind_from_ids(c.product, c.vendor), c.kind);
    }
    // No kind has a byte of its own, so it stays distinct from Virtual, which is the value 0.
    EXPECT_EQ(ar_device_type_byte(std::nullopt), kNoArDeviceType);
    EXPECT_EQ(ar_device_type_byte(ArDeviceType::RayNeo), 6);
}

TEST(ArDeviceType, NamesEveryByte) {
    const char* const names[] = {"Virtual", "Xreal",  "XrealOne", "Rokid",
                                 "Nreal",   "Viture", "RayNeo"};
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const auto kind = static_cast<ArDeviceType>(value);
        // Values above 6 fall back to "Virtual". The condition also keeps the index inside the
        // seven names.
        EXPECT_EQ(ar_device_type_name(kind), value <= 6 ? names[value] : "Virtual");
    }
}

TEST(GlassesError, DisplayAndDebugForms) {
    struct Case {
        GlassesError error;
        const char* display;
        const char* debug;
    };
    // I/O and HID errors display a fixed phrase without the detail; the kind and message appear
    // only in the debug form. Other displays its text raw but quotes and escapes it for debug, so
    // in the last row the quotes, the backslash and the newline each become two characters.
    const Case cases[] = {
        {IoError{IoErrorKind::UnexpectedEof, "Connection closed"}, "I/O error",
         "IoError(UnexpectedEof: Connection closed)"},
        {HidError{"hid_read_timeout: device gone"}, "Hidapi error",
         "HidError(hid_read_timeout: device gone)"},
        {NotFound{}, "Glasses not found", "NotFound"},
        {NotImplemented{}, "Not implemented for these glasses", "NotImplemented"},
        {PacketTimeout{}, "Packet timeout", "PacketTimeout"},
        {Other("Malformed packet received"), "Malformed packet received",
         "Other(\"Malformed packet received\")"},
        {Other("say \"hi\"\\\n"), "say \"hi\"\\\n", "Other(\"say \\\"hi\\\"\\\\\\n\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug);
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

TEST(Factory, VirtualAndUnknownKindsTouchNoDevice) {
    FakeEnv f;
    // A device that could be opened is attached on purpose: a value that wrongly fell back to a
    // search would then succeed or at least leave a call behind.
    f.api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/hidraw0"));
    // 0 is Virtual; 7, 9 and 255 lie past the last named kind.
    for (const int value : {0, 7, 9, 255}) {
        SCOPED_TRACE(value);
        auto glasses = new_glasses(static_cast<ArDeviceType>(value), f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(NotFound{}));
    }
    // Checked after the loop, so one library call made for any of the four values fails the test.
    EXPECT_EQ(f.api.total_calls(), 0);
    EXPECT_TRUE(f.tcp.connects.empty());
}

TEST(Factory, AnyGlassesWithNothingAttachedIsNotFound) {
    FakeEnv f;
    auto glasses = any_glasses(f.env);
    ASSERT_FALSE(glasses);
    EXPECT_EQ(glasses.error(), GlassesError(NotFound{}));
    EXPECT_TRUE(f.tcp.connects.empty());
}

TEST(Factory, AutoDetectionTriesTheKindsInItsOrder) {
    FakeEnv f;
    // The returned state is kept because it outlives the device object and can still be asked
    // whether it was closed.
    auto rokid = f.api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/hidraw5", 0, "Rokid Max"));
    auto glasses = any_glasses(f.env);
    ASSERT_TRUE(glasses) << glasses.error().debug();
    EXPECT_EQ((*glasses)->model_name(), "Rokid Max");
    // XREAL Air, XREAL One and Viture looked at the list and found nothing;
    // RayNeo and Nreal Light were never tried.
    EXPECT_EQ(f.api.enumerate_calls, 4);
    // The device is opened by the path from the list, not by its ids, and no other open was
    // attempted before it.
    EXPECT_EQ(f.api.open_log, std::vector<std::string>{"path:/dev/hidraw5"});
    EXPECT_TRUE(f.tcp.connects.empty());
    // Resetting the pointer destroys the glasses, and that must close the HID device.
    glasses->reset();
    EXPECT_TRUE(rokid->closed);
}

TEST(Factory, AutoDetectionTriesEveryKindInTheFixedOrder) {
    // One device of every kind is listed and none of them opens. The HID
    // opens show the order of the HID kinds; the XREAL One, which connects
    // over TCP, is placed by how many opens came before its connection.
    struct NotingConnector final : TcpConnector {
        // The connector keeps a reference to the fake library, so that library has to be declared
        // before it and outlive it.
        explicit NotingConnector(const fake::FakeHidApi& hid) : api(hid) {}
        tl::expected<ByteStreamPtr, IoError> connect(
            const TcpEndpoint& /*endpoint*/, std::chrono::milliseconds /*timeout*/) override {
            // The log's current length is the number of HID opens tried so far, which places this
            // connection among them.
            opens_before.push_back(api.open_log.size());
            // Refusing the connection makes the search move on to the next kind.
            return tl::make_unexpected(IoError{IoErrorKind::ConnectionRefused, "refused"});
        }
        const fake::FakeHidApi& api;
        std::vector<std::size_t> opens_before;
    };
    fake::FakeHidApi api;
    HidContext hid(api);
    NotingConnector tcp(api);
    platform::fake::FakeClock clock;
    GlassesEnv env{hid, tcp, clock, TcpEndpoint{"127.0.0.1", 1}};
    // The devices are listed in exactly the reverse of the expected search order, so a search that
    // merely followed the list would fail here.
    for (const auto& info : {
             fake::hid_info(0x0486, 0x573C, "/dev/nreal-mcu"),
             fake::hid_info(0x1BBB, 0xAF50, "/dev/rayneo"),
             fake::hid_info(0x04D2, 0x162F, "/dev/rokid"),
             fake::hid_info(0x35CA, 0x1011, "/dev/viture", 0),
             fake::hid_info(0x3318, 0x0437, "/dev/one"),
             fake::hid_info(0x3318, 0x0424, "/dev/air", 4),
         }) {
        api.add_device(info);
        // A failing path still has its open attempt logged, which is what makes the order visible
        // although nothing opens.
        api.failing_paths.insert(info.path);
    }
    auto glasses = any_glasses(env);
    ASSERT_FALSE(glasses);
    EXPECT_EQ(glasses.error(), GlassesError(NotFound{}));
    // Six devices are listed but only five opens are logged, because one kind connects over TCP.
    ASSERT_EQ(api.open_log.size(), 5U);
    EXPECT_EQ(api.open_log[0], "path:/dev/air");
    EXPECT_EQ(api.open_log[1], "path:/dev/viture");
    EXPECT_EQ(api.open_log[2], "path:/dev/rokid");
    EXPECT_EQ(api.open_log[3], "path:/dev/rayneo");
    // This kind is opened by vendor and product id, so its log entry has another form and carries
    // no path.
    EXPECT_EQ(api.open_log[4], "ids:0486:573c");
    // The single element also proves that exactly one connection was tried.
    EXPECT_EQ(tcp.opens_before, std::vector<std::size_t>{1});  // after XREAL Air, before Viture
}

TEST(Factory, NothingAttachedTriesEveryKindAndReportsNotFound) {
    FakeEnv f;
    auto glasses = any_glasses(f.env);
    ASSERT_FALSE(glasses);
    EXPECT_EQ(glasses.error(), GlassesError(NotFound{}));
    // An assertion rather than an expectation, since front() on an empty log would be undefined.
    ASSERT_FALSE(f.api.open_log.empty());
    // This being the first entry shows that the earlier kinds opened nothing: they look for a
    // match in the device list first, while this one tries its ids even with nothing attached.
    EXPECT_EQ(f.api.open_log.front(), "ids:0486:573c");  // Nreal Light, last
    EXPECT_TRUE(f.tcp.connects.empty());
}

TEST(Factory, GlassesAttachedAfterTheFirstSearchAreFound) {
    FakeEnv f;
    // This failed search already initialises the library. The second one must list the devices
    // afresh but reuse that initialisation, hence one init call at the end.
    ASSERT_FALSE(new_glasses(ArDeviceType::Rokid, f.env));
    f.api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/hidraw5", 0, "Rokid Air"));
    auto glasses = new_glasses(ArDeviceType::Rokid, f.env);
    ASSERT_TRUE(glasses) << glasses.error().debug();
    EXPECT_EQ((*glasses)->model_name(), "Rokid Air");
    EXPECT_EQ(f.api.init_calls, 1);
}

TEST(Factory, AFailedHidInitFailsEveryHidKind) {
    FakeEnv f;
    f.api.init_fails = true;
    // The device is present, so the only possible cause of the failures below is the library's
    // initialisation.
    f.api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/hidraw5"));
    for (const ArDeviceType kind : {ArDeviceType::Xreal, ArDeviceType::Rokid, ArDeviceType::Nreal,
                                    ArDeviceType::Viture, ArDeviceType::RayNeo}) {
        SCOPED_TRACE(ar_device_type_name(kind));
        auto glasses = new_glasses(kind, f.env);
        ASSERT_FALSE(glasses);
        EXPECT_EQ(glasses.error(), GlassesError(Other("Failed to initialize hidapi")));
    }
    // The search does not pass on why a kind failed: the same condition that gives each single
    // kind an initialisation error ends here as NotFound.
    EXPECT_EQ(any_glasses(f.env).error(), GlassesError(NotFound{}));
    // Five calls by kind and one search share a single attempt.
    EXPECT_EQ(f.api.init_calls, 1);
}

TEST(HidContext, FailedInitStaysFailedWithoutRetry) {
    fake::FakeHidApi api;
    api.init_fails = true;
    api.add_device(fake::hid_info(0x3318, 0x0424, "/dev/hidraw0"));
    HidContext hid(api);
    const GlassesError expected = Other("Failed to initialize hidapi");
    // Three rounds of three operations give nine failures, yet the library is asked to initialise
    // once. The repeats show that the stored failure is returned again, whichever operation comes
    // first.
    for (int i = 0; i < 3; ++i) {
        auto list = hid.enumerate();
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error(), expected);
        auto by_path = hid.open_path("/dev/hidraw0");
        ASSERT_FALSE(by_path);
        EXPECT_EQ(by_path.error(), expected);
        auto by_ids = hid.open_ids(0x3318, 0x0424);
        ASSERT_FALSE(by_ids);
        EXPECT_EQ(by_ids.error(), expected);
    }
    EXPECT_EQ(api.init_calls, 1);
    // The context answers from the stored failure, so neither a listing nor an open reaches the
    // library.
    EXPECT_EQ(api.enumerate_calls, 0);
    EXPECT_TRUE(api.open_log.empty());
}

TEST(HidContext, DevicesAttachedLaterAreListed) {
    fake::FakeHidApi api;
    HidContext hid(api);
    // Listing before the device exists would expose a context that kept its first list, because
    // the second call would then still be empty.
    auto before = hid.enumerate();
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->empty());
    api.add_device(fake::hid_info(0x04D2, 0x162F, "/dev/hidraw3", 0, "Rokid Max"));
    auto after = hid.enumerate();
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 1U);
    EXPECT_EQ(after->front().path, "/dev/hidraw3");
    EXPECT_EQ(after->front().product, "Rokid Max");
    EXPECT_EQ(api.init_calls, 1);
}

TEST(HidContext, OpenErrorsCarryTheLibraryText) {
    fake::FakeHidApi api;
    api.open_error = "Permission denied";
    HidContext hid(api);
    auto device = hid.open_path("/dev/hidraw9");
    ASSERT_FALSE(device);
    // The message is the library's own text with no prefix or path added.
    EXPECT_EQ(device.error(), GlassesError(HidError{"Permission denied"}));
}

TEST(RealHidapi, NothingAttachedHereFindsNoGlasses) {
    // This machine has no HID devices; the real library must still come up
    // and report an empty list rather than fail.
    auto api = make_hidapi();
    // The context works on the library object passed to it, which is declared first so that it is
    // destroyed last.
    HidContext hid(*api);
    auto list = hid.enumerate();
    ASSERT_TRUE(list) << list.error().debug();
    // This goes through the default environment, not through the context above, so both routes to
    // the real library are exercised.
    auto glasses = any_glasses(default_glasses_env());
    ASSERT_FALSE(glasses);
    EXPECT_EQ(glasses.error(), GlassesError(NotFound{}));
}

}  // namespace
}  // namespace glasses_drivers
