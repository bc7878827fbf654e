// Build settings; their values come from build-config.ts.
export const serviceBaseUrl: string = __KA_SERVICE_BASE_URL__.replace(/\/+$/, "");
export const websiteBaseUrl: string = __KA_WEBSITE_BASE_URL__.replace(/\/+$/, "");
export const downloadPageUrl: string = __KA_DOWNLOAD_PAGE_URL__;
export const forgotPasswordUrl = `${websiteBaseUrl}/account?forgot=1`;
