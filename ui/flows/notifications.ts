import { notification } from "../core/commands";

/** Shows a desktop notification, asking for permission first; every failure is silent. */
export async function showNotification(title: string, body: string): Promise<void> {
  try {
    let granted = (await notification.isPermissionGranted()) === true;
    if (!granted) granted = (await notification.requestPermission()) === "granted";
    if (!granted) return;
    await notification.notify({ title, body });
  } catch {
    // Refused or unavailable: nothing else happens.
  }
}
