// The Support view's form, tickets and replies, kept apart from the view.
import type { ServiceClient } from "../api/client";
import type { NewTicket, SupportTicket } from "../api/types";
import { createStore, type Store } from "../core/store";
import { errorText } from "../core/text";

export const supportTopics = [
  { value: "bug", label: "Report a bug" },
  { value: "beta_feedback", label: "Beta feedback" },
  { value: "feedback", label: "General feedback" },
  { value: "question", label: "Question / help" },
  { value: "other", label: "Something else" },
] as const;

export const supportLimits = { subject: 150, message: 5000, reply: 5000 };

export const supportText = {
  missing: "Please add a subject and a message.",
  replyFailed: "Could not send that",
};

export function ticketBadge(status: string): { label: string; tone: "teal" | "muted" | "amber" } {
  if (status === "waiting") return { label: "Replied", tone: "teal" };
  if (status === "closed") return { label: "Closed", tone: "muted" };
  return { label: "With us", tone: "amber" };
}

export interface SupportState {
  topic: string;
  subject: string;
  message: string;
  /** The hidden "company" field; people never fill it. */
  company: string;
  sending: boolean;
  sent: boolean;
  error: string;
  tickets: SupportTicket[];
  openTicket: string | number | null;
  reply: string;
  replying: boolean;
}

export interface SupportDeps {
  api: Pick<ServiceClient, "loadTickets" | "sendTicket" | "sendReply">;
  email(): string;
  managerVersion(): string;
  platform(): string;
}

export interface Support {
  state: Store<SupportState>;
  set(change: Partial<SupportState>): void;
  loadTickets(): Promise<void>;
  send(): Promise<void>;
  sendAnother(): void;
  toggleTicket(id: string | number): void;
  sendReply(): Promise<void>;
}

export function createSupport(deps: SupportDeps): Support {
  const state = createStore<SupportState>({
    topic: "bug",
    subject: "",
    message: "",
    company: "",
    sending: false,
    sent: false,
    error: "",
    tickets: [],
    openTicket: null,
    reply: "",
    replying: false,
  });
  const set = (change: Partial<SupportState>) => state.update((current) => ({ ...current, ...change }));

  const loadTickets = async () => {
    const tickets = await deps.api.loadTickets().catch(() => null);
    if (tickets) set({ tickets });
  };

  return {
    state,
    set,
    loadTickets,
    async send() {
      set({ error: "" });
      const { topic, subject, message, company, sending } = state.get();
      if (sending) return;
      if (subject.trim() === "" || message.trim() === "") {
        set({ error: supportText.missing });
        return;
      }
      set({ sending: true });
      const ticket: NewTicket = {
        category: topic,
        subject: subject.trim(),
        message: message.trim(),
        email: deps.email(),
        platform: deps.platform(),
      };
      const version = deps.managerVersion();
      if (version !== "") ticket.appVersion = version;
      if (company !== "") ticket.company = company;
      try {
        await deps.api.sendTicket(ticket);
        set({ sent: true, subject: "", message: "", topic: "bug" });
      } catch (error) {
        set({ error: errorText(error) });
      } finally {
        set({ sending: false });
      }
    },
    sendAnother() {
      set({ sent: false });
    },
    toggleTicket(id) {
      set({ openTicket: state.get().openTicket === id ? null : id, reply: "" });
    },
    async sendReply() {
      const { openTicket, reply, replying } = state.get();
      if (openTicket === null || replying || reply.trim() === "") return;
      set({ error: "", replying: true });
      try {
        await deps.api.sendReply(openTicket, reply.trim());
        set({ reply: "" });
        await loadTickets();
      } catch (error) {
        set({ error: errorText(error) || supportText.replyFailed });
      } finally {
        set({ replying: false });
      }
    },
  };
}
