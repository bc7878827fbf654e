import type { SupportTicket } from "../../api/types";
import { localDate } from "../../core/text";
import { supportLimits, ticketBadge, type SupportState } from "../../flows/support";
import { valueOf } from "../shared/field-value";

export function TicketCard(props: {
  ticket: SupportTicket;
  open: boolean;
  state: SupportState;
  onToggle(): void;
  onReplyText(text: string): void;
  onSendReply(): void;
}) {
  const { ticket, open, state } = props;
  const badge = ticketBadge(ticket.status);
  const replies = Array.isArray(ticket.replies) ? ticket.replies : [];
  return (
    <article class="card ka-ticket">
      <button type="button" class="ka-ticket-head" aria-expanded={open} onClick={props.onToggle}>
        <span class="ka-ticket-subject">{ticket.subject}</span>
        <span class={`badge badge-${badge.tone}`}>{badge.label}</span>
      </button>
      {open && (
        <div class="ka-ticket-body">
          <div class="ka-preline ka-selectable">{ticket.message}</div>
          {replies.map((reply) => (
            <div key={reply.id} class={reply.fromYou ? "ka-reply ka-reply-you" : "ka-reply ka-reply-maker"}>
              <div class="ka-reply-head">
                {reply.fromYou ? "You" : "Kestrune Audio"} · {localDate(reply.createdAt)}
              </div>
              <div class="ka-preline ka-selectable">{reply.body}</div>
            </div>
          ))}
          <textarea
            class="field"
            rows={3}
            maxLength={supportLimits.reply}
            placeholder="Write a reply…"
            aria-label="Reply"
            value={state.reply}
            onInput={(event) => props.onReplyText(valueOf(event))}
          />
          <div class="ka-actions-row">
            <button
              type="button"
              class="btn btn-primary"
              disabled={state.replying || state.reply.trim() === ""}
              onClick={props.onSendReply}
            >
              {state.replying ? "Sending…" : "Send"}
            </button>
          </div>
        </div>
      )}
    </article>
  );
}
