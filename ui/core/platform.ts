// Platform services reached through the bridge under dotted names, apart from the command table.
import { invoke } from "./bridge";

export const shell = {
  open: (url: string) => invoke<null>("shell.open", { url }),
};

export interface NotificationOptions {
  title: string;
  body?: string;
}

export const notification = {
  isPermissionGranted: () => invoke<boolean>("notification.isPermissionGranted"),
  requestPermission: () => invoke<string>("notification.requestPermission"),
  notify: (options: NotificationOptions) => invoke<null>("notification.notify", { ...options }),
};

export const autostart = {
  enable: () => invoke<null>("autostart.enable"),
  disable: () => invoke<null>("autostart.disable"),
  isEnabled: () => invoke<boolean>("autostart.isEnabled"),
};
