/*
 * Checks how a router's sources, sinks and channels pass through an ini file. One router is set up
 * and saved, the text is compared literally, and a second router loads it and must end in the same
 * state. The manager section names the active source, and the sections of the points hold channel,
 * mode and links. Further tests load incomplete or odd files into a router that already has a
 * source, to fix what is replaced and what stays.
 */
#include "datapath_fixture.h"

#include "ZuCIniAccessObject.h"

#include <fstream>
#include <sstream>

namespace {

const CString kFile(_T("File"));
const CString kHardware(_T("Hardware"));

// A file that cannot be opened gives an empty string, so the searches fail and print it.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ConfigTest : public DataPathTest {
protected:
    void SetUp() override {
        DataPathTest::SetUp();
        RegisterPlugins();
        m_mdf = WriteMdf("c.mdf", 3, 1);
    }
    std::string m_mdf;
};

TEST_F(ConfigTest, SavedConfigurationLoadsBack) {
    const std::string ini = File("exp.ini");
    {
        // Lives in its own block, so the loading router below shares nothing with it but the file.
        ZuCSimulationDataRouter router(&m_host);
        router.SetChannelProperties(kFile, CString(_T("MDF")), CString(m_mdf.c_str()), 1);
        router.ActivateSource(kFile);
        router.SetChannelProperties(kHardware, CString(_T("TEST")), CString(_T("7")), 4);
        router.AddSink(kHardware);
        EXPECT_TRUE(router.IsConfigurationModified());
        EXPECT_EQ(router.SaveConfiguration(CString(ini.c_str())), 0u);
        EXPECT_FALSE(router.IsConfigurationModified());
    }
    // The searches span several lines at once and so fix the order of the keys as well as their
    // values.
    const std::string text = ReadText(ini);
    EXPECT_NE(text.find("[Orbane.SIMULATIONDATAPOINTMANAGER]\nVersion=1\nNumberOfPoints=1\n"
                        "SIMDATAPOINT1=SIMULATIONDATAPOINT.File\n"),
              std::string::npos)
        << text;
    // The link is written on both sides: the source lists Hardware as its point, and the sink
    // below lists File.
    EXPECT_NE(
        text.find("[SIMULATIONDATAPOINT.File]\nVersion=1\nChannelType=MDF\nChannelStream=" + m_mdf +
                  "\nCommunicationMode=SOURCE\nNumberOfPoints=1\nSIMDATAPOINT1=Hardware"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("CommunicationMode=SINK\nNumberOfPoints=1\nSIMDATAPOINT1=File"),
              std::string::npos)
        << text;

    ZuCSimulationDataRouter loaded(&m_host);
    EXPECT_EQ(loaded.LoadConfiguration(CString(ini.c_str())), 0u);
    EXPECT_EQ(std::string(CStringA(loaded.GetSourceName(0)).GetString()), "File");
    // The sink must be the very object the router keeps as the data point, not a second one of the
    // same name.
    EXPECT_EQ(loaded.FindSink(kHardware), loaded.FindDataPoint(kHardware));
    EXPECT_EQ(std::string(CStringA(loaded.FindDataPoint(kFile)->GetStream()).GetString()), m_mdf);
    // Loading goes through the same state that setting up does, yet must not count as a change to
    // be saved.
    EXPECT_FALSE(loaded.IsConfigurationModified());
}

TEST_F(ConfigTest, SavingWithoutSourceWritesZeroPoints) {
    const std::string ini = File("none.ini");
    ZuCSimulationDataRouter router(&m_host);
    auto* hw = router.FindDataPoint(kHardware);
    // Set on the point itself, without activating it or adding it as a sink, so the manager has no
    // source to write.
    hw->SetChannelProperties(CString(_T("TEST")), CString(_T("2")), 5);
    router.SaveConfiguration(CString(ini.c_str()));
    const std::string text = ReadText(ini);
    // The blank line right after the count shows that no SIMDATAPOINT entry follows.
    EXPECT_NE(text.find("[Orbane.SIMULATIONDATAPOINTMANAGER]\nVersion=1\nNumberOfPoints=0\n\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ChannelStream=2\nCommunicationMode=NONE\nNumberOfPoints=0"),
              std::string::npos)
        << "mode 5 is saved as NONE: " << text;
}

// The router starts with File active on m_mdf. Without a manager version File stays; a key without
// a dot leaves no source; a count of 2000000000 with one entry still loads Hardware. In the last
// case the file names another stream, but mode NONE keeps m_mdf.
TEST_F(ConfigTest, LoadingChangesOnlyWhatTheFileSays) {
    struct Case {
        const char* name;
        std::string text;
        const char* source;
    } cases[] = {
        {"no manager version",
         "[Orbane.SIMULATIONDATAPOINTMANAGER]\nNumberOfPoints=1\nSIMDATAPOINT1=x.Hardware\n",
         "File"},
        {"key without a dot",
         "[Orbane.SIMULATIONDATAPOINTMANAGER]\nVersion=1\nNumberOfPoints=1\nSIMDATAPOINT1="
         "Hardware\n",
         ""},
        {"huge count",
         "[Orbane.SIMULATIONDATAPOINTMANAGER]\nVersion=1\nNumberOfPoints=2000000000\n"
         "SIMDATAPOINT1=SIMULATIONDATAPOINT.Hardware\n",
         "Hardware"},
        {"NONE keeps the channel",
         "[Orbane.SIMULATIONDATAPOINTMANAGER]\nVersion=1\nNumberOfPoints=0\n"
         "[SIMULATIONDATAPOINT.File]\nVersion=1\nChannelType=MDF\nChannelStream=/elsewhere.mdf\n"
         "CommunicationMode=NONE\nNumberOfPoints=0\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ini = File("load.ini");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before loading. Opening it also empties the previous case's file.
        std::ofstream(ini) << c.text;
        ZuCSimulationDataRouter router(&m_host);
        router.SetChannelProperties(kFile, CString(_T("MDF")), CString(m_mdf.c_str()), 1);
        router.ActivateSource(kFile);
        router.LoadConfiguration(CString(ini.c_str()));
        EXPECT_EQ(std::string(CStringA(router.GetSourceName(0)).GetString()), c.source);
        EXPECT_EQ(std::string(CStringA(router.FindDataPoint(kFile)->GetStream()).GetString()),
                  m_mdf);
    }
}

} // namespace
