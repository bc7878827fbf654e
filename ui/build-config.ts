// The addresses the page talks to, fixed at build time. Read by vite.config.ts and
// vitest.config.ts; override with the environment variables when building.
export const buildConfig = {
  serviceBaseUrl: process.env.KA_SERVICE_BASE_URL ?? "http://127.0.0.1:47820",
  websiteBaseUrl: process.env.KA_WEBSITE_BASE_URL ?? "http://127.0.0.1:47820",
  downloadPageUrl: process.env.KA_DOWNLOAD_PAGE_URL ?? "http://127.0.0.1:47820/download",
};

export function buildDefines(): Record<string, string> {
  return {
    __KA_SERVICE_BASE_URL__: JSON.stringify(buildConfig.serviceBaseUrl),
    __KA_WEBSITE_BASE_URL__: JSON.stringify(buildConfig.websiteBaseUrl),
    __KA_DOWNLOAD_PAGE_URL__: JSON.stringify(buildConfig.downloadPageUrl),
  };
}
