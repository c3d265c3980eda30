#pragma once

class Lenscout;
class SsdpDiscovery;

// The two discovery ways of the program: the prober's runner and the SSDP
// search, set by createSources() and removed by stopSources().
extern Lenscout *runnerInstance;
extern SsdpDiscovery *ssdpInstance;

// While the program runs, both ways also hear the devices that announce
// themselves and those that leave: the SSDP search thread on the SSDP port,
// and a second prober that only listens on the WS-Discovery port. The
// shares of what the hosts may add, which bound each way's answers, cover
// these announcements too, and everything of the background searches, until
// the next Rescan starts both anew.

// Once a search has run, the ways search again by themselves, adding rows
// only: a minute after each search has ended, for devices that booted
// later, and as soon as a network appears, for a lease or an address that
// comes late or a cable plugged in. Such a search in the background never
// interrupts the search of a Rescan; one that is due while it runs follows
// it.
//
// Creates both ways, idle, and connects the records of each to its record intake.
void createSources();
// Stops the SSDP search, restarts the prober, empties the back end's queue,
// then starts a new SSDP search.
void rescanAll();
// At exit: joins the SSDP search, gives the prober 3000 ms to end (then kills
// it) and deletes both, so that no record arrives after the back end is gone.
void stopSources();
