import { plural } from "../../core/text";
import { updateCount } from "../../library/derived";
import { Icon, Logo, Wordmark, type IconName } from "../../style/icons";
import { useStore } from "../shared/use-store";
import { useFrame, type ViewId } from "./frame-context";

const navItems: { id: ViewId; label: string; icon: IconName }[] = [
  { id: "my-plugins", label: "My Plugins", icon: "plugins" },
  { id: "browse", label: "Browse All", icon: "browse" },
  { id: "support", label: "Support", icon: "support" },
  { id: "settings", label: "Settings", icon: "settings" },
];

export function Sidebar() {
  const frame = useFrame();
  const { view } = useStore(frame.state);
  const library = useStore(frame.library.state);
  const updates = updateCount(library.entries, library.platform);
  const email = frame.session().user.email;
  return (
    <aside class="ka-sidebar">
      <div class="ka-sidebar-brand">
        <Logo size="2rem" />
        <Wordmark variant="sidebar" />
      </div>
      <nav class="ka-nav" aria-label="Main">
        {navItems.map((item) => (
          <button
            key={item.id}
            type="button"
            class="ka-nav-item"
            aria-current={view === item.id ? "page" : undefined}
            onClick={() => frame.setView(item.id)}
          >
            <Icon name={item.icon} />
            <span class="ka-nav-label">{item.label}</span>
            {item.id === "my-plugins" && updates > 0 && (
              <>
                <span class="ka-nav-count" aria-hidden="true">
                  {updates}
                </span>
                <span class="ka-sr-only">{plural(updates, "update")}</span>
              </>
            )}
          </button>
        ))}
      </nav>
      <div class="ka-sidebar-user">
        <div class="ka-user-email" title={email}>
          {email}
        </div>
        <button type="button" class="btn-text ka-signout" onClick={() => frame.signOut()}>
          <Icon name="logout" />
          Sign out
        </button>
      </div>
    </aside>
  );
}
