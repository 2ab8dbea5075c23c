#include "app/RuvoApplication.h"

#include "plugin/AppDataFolder.h"

#include <iostream>

const juce::String RuvoApplication::getApplicationName() { return "Ruvo"; }
const juce::String RuvoApplication::getApplicationVersion() { return JucePlugin_VersionString; }
bool RuvoApplication::moreThanOneInstanceAllowed() { return true; }

juce::PropertiesFile::Options RuvoApplication::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Ruvo";
    options.filenameSuffix = "settings";
#if JUCE_LINUX || JUCE_BSD
    // JUCE 7 would put the file in ~/Ruvo; an absolute folder keeps it with the rest of our
    // data in the XDG config folder.
    options.folderName = appDataFolder().getFullPathName();
#else
    options.folderName = "Ruvo";
#endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

void RuvoApplication::initialise (const juce::String&)
{
    appProperties.setStorageParameters (settingsOptions());
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

    // The framework's window places itself on the primary display without asking whether there
    // is one; with no X server to reach it would crash, so the application ends with a word.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "Ruvo: no display to open the window on" << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // Before the window exists, so that it opens at the desktop's scale like the GTK windows
    // beside it; the page takes the same scale from the window.
    desktopScale = std::make_unique<DesktopScaleFollower>();

    mainWindow = std::make_unique<RuvoStandaloneWindow> (getApplicationName(), juce::Colour (0xff000000),
                                                         appProperties.getUserSettings());
    mainWindow->setVisible (true);
}

void RuvoApplication::shutdown()
{
    mainWindow = nullptr;
    desktopScale = nullptr;
    quitSignals = nullptr;
}

void RuvoApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* holder = mainWindow->getPluginHolder())
            holder->savePluginState();

    quit();
}

// Replaces the framework's standalone application (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP).
juce::JUCEApplicationBase* juce_CreateApplication() { return new RuvoApplication(); }
