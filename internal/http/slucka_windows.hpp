// What the Windows socket calls tell the event loops. WSAPoll reports a state, not a
// change: so that a loop reports readiness once per change, as its owners expect, it asks
// the system only about the sockets whose last call found nothing to read or no room to
// write. Internal to the HTTP layer; may be called from any thread.
#pragma once

namespace http::detail::slucka_win {

// The last receive on fd found nothing (or less than asked for).
void CakaNaCitanie(int fd);
// The last send on fd found the socket full (or took less than offered).
void CakaNaZapis(int fd);
// fd is being closed: no loop watches it any more (its number may soon name another).
void Zabudni(int fd);

}  // namespace http::detail::slucka_win
