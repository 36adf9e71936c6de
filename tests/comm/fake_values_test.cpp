// The fake controller's changing values on the test clock: the generators and the plant model
// (levels, the pump at its limits, a written run value), and the value texts' wire encodings.
#include "comm/cgi.h"
#include "platform/os.h"
#include "tests/support/fake_controller.h"
#include "tests/support/value_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class FakeValuesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        POS_setTestClock(1, 1000000);
        ASSERT_EQ(1, fc_.start());
        VE_setUp(fc_, 0);
    }
    void TearDown() override
    {
        VE_tearDown();
        POS_setTestClock(0, 0);
    }
    std::string read(const char* name)
    {
        char answer[256];
        EXPECT_EQ(1, CGI_readVal(nullptr, sizeof answer, name, answer)) << name;
        return answer;
    }
    FC_Controller fc_;
};

TEST_F(FakeValuesTest, GeneratorsFollowTheClock)
{
    FC_Generator counter;
    counter.kind = FC_GEN_COUNTER;
    counter.periodMs = 500;
    counter.step = 2;
    counter.offset = 10;
    fc_.setGenerator("C", counter);
    FC_Generator toggle;
    toggle.kind = FC_GEN_TOGGLE;
    fc_.setGenerator("T", toggle);
    FC_Generator sine;
    sine.kind = FC_GEN_SINE;
    sine.periodMs = 4000;
    sine.amplitude = 10;
    fc_.setGenerator("S", sine);
    FC_Generator time;
    time.kind = FC_GEN_TIME;
    fc_.setGenerator("SYS-Rtc,Time", time);
    EXPECT_EQ("10", read("C"));
    EXPECT_EQ("0", read("T"));
    EXPECT_EQ("0.00", read("S"));
    POS_advanceTestClock(1000);
    EXPECT_EQ("14", read("C"));
    EXPECT_EQ("1", read("T"));
    EXPECT_EQ("10.00", read("S"));
    const std::string t = read("SYS-Rtc,Time");
    EXPECT_EQ(8u, t.size());
    EXPECT_EQ(':', t[2]);
}

TEST_F(FakeValuesTest, PlantPumpRunsBetweenItsLimitsAndAWriteOverrides)
{
    fc_.enablePlant(true);
    EXPECT_EQ("50", read(FC_PLANT_TANK1));
    EXPECT_EQ("70", read(FC_PLANT_TANK2));
    EXPECT_EQ("30", read(FC_PLANT_SPACE2));
    EXPECT_EQ("0", read(FC_PLANT_PUMP));
    EXPECT_EQ("0", read(FC_PLANT_FLOW));
    POS_advanceTestClock(6000); // tank 1 fills by 5 % a second up to the upper limit of 80
    EXPECT_EQ("80", read(FC_PLANT_TANK1));
    EXPECT_EQ("1", read(FC_PLANT_PUMP));
    EXPECT_EQ("10", read(FC_PLANT_FLOW));
    POS_advanceTestClock(12000); // the pump empties tank 1 to the lower limit of 20
    EXPECT_EQ("20", read(FC_PLANT_TANK1));
    EXPECT_EQ("0", read(FC_PLANT_PUMP));
    std::strcpy(CGI_valueBuffer(), "1");
    ASSERT_EQ(1, CGI_writeVal(nullptr, 256, FC_PLANT_PUMP));
    EXPECT_EQ("1", read(FC_PLANT_PUMP));
    POS_advanceTestClock(1000);
    EXPECT_EQ("15", read(FC_PLANT_TANK1)); // it runs: the lower limit acts only when crossed
    std::strcpy(CGI_valueBuffer(), "0");
    ASSERT_EQ(1, CGI_writeVal(nullptr, 256, FC_PLANT_PUMP));
    POS_advanceTestClock(1000);
    EXPECT_EQ("20", read(FC_PLANT_TANK1));
    EXPECT_EQ("0", read(FC_PLANT_FLOW));
}

TEST(FakeValueEncoding, Cp1252OnTheWireUtf8InTheTable)
{
    FC_Options o;
    o.valueEncoding = FC_VALUES_CP1252;
    FC_Controller fc(o);
    ASSERT_EQ(1, fc.start());
    VE_setUp(fc, 0);
    fc.setValue("U", "\xE2\x82\xAC 5 \xC2\xB0");
    CGI_setEncodingUtf8(1); // the client takes the bytes as they come
    char answer[256];
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "U", answer));
    EXPECT_STREQ("\x80 5 \xB0", answer);
    CGI_setEncodingUtf8(0);
    ASSERT_EQ(1, CGI_readVal(nullptr, sizeof answer, "U", answer));
    EXPECT_STREQ("\xE2\x82\xAC 5 \xC2\xB0", answer);
    std::strcpy(CGI_valueBuffer(), "\xC3\xA4");
    ASSERT_EQ(1, CGI_writeVal(nullptr, 256, "W"));
    EXPECT_EQ("\xC3\xA4", fc.value("W"));
    VE_tearDown();
}

} // namespace
