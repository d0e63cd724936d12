// kestory: the desktop program. Start-up reads the switches and opens the text sources, loads the
// settings and the category document, registers the built-in engines, attaches the disk images
// given with --image, builds the drive list and shows the main window.
#include <QApplication>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/builtin_engines.h"
#include "app/command_switches.h"
#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "app/version.h"
#include "catalogue/categories.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "platform/crash_report.h"
#include "platform/device.h"
#include "platform/volumes.h"
#include "shell/main_window.h"
#include "shell/program_arguments.h"
#include "shell/qt_text.h"
#include "shell/single_instance.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  kestory::shell::ProgramArguments arguments = kestory::shell::SplitProgramArguments(argc, argv);
  kestory::InitializeTextSources(static_cast<int>(arguments.switches.size()),
                                 arguments.switches.data());
  // One instance per user: a second start queues its "-f" folders, hands its images over, wakes
  // the first and ends.
  kestory::shell::WriteQueuedFolders(arguments.folders);
  QString instance_name = kestory::shell::InstanceSocketName();
  if (int status =
          kestory::shell::HandOverStart(instance_name, arguments.images, std::cout, std::cerr);
      status >= 0)
    return status;
  kestory::shell::InstanceServer instance;
  instance.Listen(instance_name);
  bool admin_mode = kestory::Settings.AdminMode;
  kestory::LoadSettings();
  kestory::Settings.AdminMode = admin_mode;
  // While the "log" setting is on, a crash leaves a report in the state folder.
  kestory::platform::InstallCrashReporter(std::filesystem::path(argv[0]).filename().string(),
                                          kestory::VersionText());
  kestory::platform::SetCrashReportsEnabled(kestory::Settings.log);
  kestory::LoadCategories();
  kestory::RegisterBuiltInEngines();
  QApplication::setApplicationName(kestory::shell::ToQt(kestory::ProgramTitle()));

  kestory::shell::Ttool window;
  QObject::connect(&instance, &kestory::shell::InstanceServer::RaiseRequested, &window,
                   &kestory::shell::Ttool::BringToFront);
  QObject::connect(&instance, &kestory::shell::InstanceServer::ImagesHandedOver, &window,
                   [&window](const QStringList& images) {
                     std::vector<std::string> paths;
                     for (const QString& image : images)
                       paths.push_back(kestory::shell::FromQt(image));
                     window.AttachDiskImages(paths);
                   });
  // This instance's own "-f" folders wait in the queue like anybody else's.
  kestory::shell::ReadQueuedFolders();
  for (const std::string& image : arguments.images) {
    if (!kestory::platform::AttachImage(image)) {
      kestory::LogLine(kestory::UiText(kestory::text::kImageNotAttached, image) + ": " +
                       kestory::platform::LastOsError().text);
    }
  }
  kestory::RefreshDrives();
  window.FillDriveTree();
  window.show();
  return application.exec();
}
