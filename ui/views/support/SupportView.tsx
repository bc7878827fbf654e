import { useEffect, useMemo } from "preact/hooks";
import { createSupport, supportLimits, supportTopics } from "../../flows/support";
import { useFrame } from "../frame/frame-context";
import { valueOf } from "../shared/field-value";
import { useStore } from "../shared/use-store";
import { TicketCard } from "./TicketCard";

export function SupportView() {
  const frame = useFrame();
  const library = useStore(frame.library.state);
  const email = frame.session().user.email;
  const version = library.managerVersion ?? "";
  const support = useMemo(
    () =>
      createSupport({
        api: frame.api,
        email: () => frame.session().user.email,
        managerVersion: () => frame.library.state.get().managerVersion ?? "",
        platform: () => frame.library.state.get().platform,
      }),
    [frame],
  );
  const state = useStore(support.state);

  // Loaded when the view opens and whenever the sent flag changes.
  useEffect(() => {
    void support.loadTickets();
  }, [support, state.sent]);

  if (state.sent) {
    return (
      <div class="ka-column ka-support">
        <div class="notice notice-teal" role="status">
          <div class="notice-heading">Thanks — your message was sent.</div>
          <div>We've received your message and will get back to you at {email}.</div>
        </div>
        <div>
          <button type="button" class="btn btn-ghost" onClick={() => support.sendAnother()}>
            Send another message
          </button>
        </div>
      </div>
    );
  }

  return (
    <div class="ka-column ka-support">
      {state.tickets.length > 0 && (
        <section class="ka-tickets">
          <h2 class="eyebrow">Your messages</h2>
          {state.tickets.map((ticket) => (
            <TicketCard
              key={ticket.id}
              ticket={ticket}
              open={state.openTicket === ticket.id}
              state={state}
              onToggle={() => support.toggleTicket(ticket.id)}
              onReplyText={(reply) => support.set({ reply })}
              onSendReply={() => void support.sendReply()}
            />
          ))}
        </section>
      )}

      <section class="ka-support-form">
        <h2 class="eyebrow">Support &amp; Feedback</h2>
        <p class="ka-settings-text">
          Hit a problem or have feedback on a beta plugin? Send us a message and we'll get back to you by email.
        </p>
        <form
          class="ka-form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void support.send();
          }}
        >
          <input
            class="ka-hidden-field"
            type="text"
            name="company"
            tabIndex={-1}
            autoComplete="off"
            aria-hidden="true"
            style={{ position: "absolute", left: "-10000px", top: "auto", width: "1px", height: "1px", opacity: 0, overflow: "hidden" }}
            value={state.company}
            onInput={(event) => support.set({ company: valueOf(event) })}
          />
          <div class="ka-form-row">
            <label class="field-label" for="ka-topic">
              Topic
            </label>
            <select id="ka-topic" class="field" value={state.topic} onChange={(event) => support.set({ topic: valueOf(event) })}>
              {supportTopics.map((topic) => (
                <option key={topic.value} value={topic.value}>
                  {topic.label}
                </option>
              ))}
            </select>
          </div>
          <div class="ka-form-row">
            <label class="field-label" for="ka-subject">
              Subject
            </label>
            <input
              id="ka-subject"
              class="field"
              type="text"
              maxLength={supportLimits.subject}
              placeholder="Brief summary"
              value={state.subject}
              onInput={(event) => support.set({ subject: valueOf(event) })}
            />
          </div>
          <div class="ka-form-row">
            <label class="field-label" for="ka-message">
              Message
            </label>
            <textarea
              id="ka-message"
              class="field"
              rows={7}
              maxLength={supportLimits.message}
              placeholder="Tell us what happened, or share your feedback…"
              value={state.message}
              onInput={(event) => support.set({ message: valueOf(event) })}
            />
          </div>
          {state.error !== "" && (
            <p class="error-line" role="alert">
              {state.error}
            </p>
          )}
          <div class="ka-actions-row">
            <button type="submit" class="btn btn-primary" disabled={state.sending}>
              {state.sending ? "Sending…" : "Send Message"}
            </button>
            <span class="ka-sent-from">Sent from {email}</span>
          </div>
        </form>
      </section>

      <section class="card ka-attached" aria-labelledby="ka-attached-title">
        <h2 id="ka-attached-title" class="ka-daw-title">
          Attached automatically
        </h2>
        <div class="ka-daw-row">
          <span>Manager version</span>
          <span class="ka-daw-formats">{version !== "" ? `v${version}` : "Unknown"}</span>
        </div>
        <div class="ka-daw-row">
          <span>Platform</span>
          <span class="ka-daw-formats">{library.platform}</span>
        </div>
      </section>
    </div>
  );
}
