// Every feature, loaded once with the page so that each registers its
// browser commands before the first call.
import '../admin';
import '../auth';
import '../chat';
import '../knowledge';
import '../settings';
import '../speech';
import '../updates';
