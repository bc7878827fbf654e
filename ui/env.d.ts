declare const __KA_SERVICE_BASE_URL__: string;
declare const __KA_WEBSITE_BASE_URL__: string;
declare const __KA_DOWNLOAD_PAGE_URL__: string;
