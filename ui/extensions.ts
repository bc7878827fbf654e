// Registers the views, notices and flows that plug into the frame (see views/slots.ts).
import "./style/views.css";
import { FlowsProvider } from "./views/flows-context";
import {
  DawDialog,
  FailedInstallsNotice,
  InstallAllButton,
  InstallLocationWarning,
  ManagerUpdateBanner,
  SetupNotice,
  StartAtLoginPrompt,
  UpdateOverlay,
} from "./views/Notices";
import { BrowseView, MyPluginsView } from "./views/PluginLists";
import { SettingsView } from "./views/SettingsView";
import { registerFrameProvider, registerHeaderAction, registerNotice, registerOverlay, registerView } from "./views/slots";
import { SupportView } from "./views/SupportView";

registerFrameProvider(FlowsProvider);
registerView("my-plugins", MyPluginsView);
registerView("browse", BrowseView);
registerView("settings", SettingsView);
registerView("support", SupportView);
registerHeaderAction("my-plugins", InstallAllButton);
registerNotice("daw-dialog", DawDialog);
registerNotice("setup", SetupNotice);
registerNotice("start-at-login", StartAtLoginPrompt);
registerNotice("failed-installs", FailedInstallsNotice);
registerNotice("manager-update", ManagerUpdateBanner);
registerNotice("manager-update", InstallLocationWarning);
registerOverlay(UpdateOverlay);
