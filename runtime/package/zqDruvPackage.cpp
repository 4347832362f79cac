// The run-time library's units are compiled into this target; this file holds nothing of its own.
