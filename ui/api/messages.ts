export const messages = {
  loginFailed: "Login failed",
  cannotConnect: "Could not connect to Kestrune servers. Check your internet connection.",
  missingDownload: "Missing download URL or checksum",
  serverReturned: (status: number) => `Server returned ${status}`,
  catalogueFailed: (status: number) => `Failed to load plugins (${status})`,
};
