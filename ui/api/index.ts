export * from "./types";
export { signIn, requestRefresh, type RefreshOutcome } from "./auth";
export { createServiceClient, type ServiceClient, type AuthedFetch, type DownloadRequest } from "./client";
export { messages } from "./messages";
export { serviceBaseUrl, websiteBaseUrl, downloadPageUrl, forgotPasswordUrl } from "./config";
