// Records the service sends. Only the listed fields are read; the rest ride along untouched.

export interface ServiceUser {
  id: string | number;
  email: string;
  [key: string]: unknown;
}

export interface AuthSession {
  /** Empty in a session restored without a network; the first authorised request recovers it. */
  accessToken: string;
  refreshToken: string;
  user: ServiceUser;
}

export interface PlatformRelease {
  version: string;
  betaOnly?: boolean;
  releaseNotes?: string;
}

export interface CatalogueProduct {
  productId: string;
  slug: string;
  name: string;
  description?: string;
  betaOnly?: boolean;
  /** Keyed by platform key (the tag with "-" turned to "_"). */
  platforms: Record<string, PlatformRelease>;
}

export interface DownloadGrant {
  url: string;
  sha256: string;
  version?: string;
}

export interface VersionHistoryEntry {
  version: string;
  releasedAt: string;
  releaseNotes?: string;
}

export interface TicketReply {
  id: string | number;
  fromYou: boolean;
  createdAt: string;
  body: string;
}

export interface SupportTicket {
  id: string | number;
  subject: string;
  /** "waiting": the maker replied; "closed": closed; anything else: being worked on. */
  status: string;
  message: string;
  replies: TicketReply[];
}

export interface NewTicket {
  category: string;
  subject: string;
  message: string;
  email: string;
  appVersion?: string;
  platform: string;
  company?: string;
}

/** The current tokens; one mutable record so every request after a refresh uses the newest. */
export interface TokenRecord {
  access: string;
  refresh: string;
}

/** Raised only by the catalogue load when the service still says 401 after a refresh. */
export class Unauthorised extends Error {
  constructor() {
    super("unauthorised");
    this.name = "Unauthorised";
  }
}
