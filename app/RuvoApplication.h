#pragma once

#include "app/DesktopScaleFollower.h"
#include "app/QuitSignals.h"
#include "app/RuvoMenu.h"
#include "app/RuvoStandaloneWindow.h"

/** The standalone application: settings file, one main window, an empty menu model.
    Every operation runs on the message thread.
*/
class RuvoApplication : public juce::JUCEApplication
{
public:
    RuvoApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** The settings-file options of the standalone application. */
    static juce::PropertiesFile::Options settingsOptions();

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<RuvoStandaloneWindow> mainWindow;
    RuvoMenu menuModel;

    // Turns SIGTERM, SIGINT and SIGHUP into systemRequestedQuit(); removed by shutdown.
    std::unique_ptr<QuitSignals> quitSignals;

    // Keeps the window at the desktop's scale from before it opens; removed by shutdown.
    std::unique_ptr<DesktopScaleFollower> desktopScale;
};
