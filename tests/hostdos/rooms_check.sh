#!/bin/sh
# hostdos is in rooms whose arrows run only downward: each room includes
# only itself and the rooms listed after it here (world above volumes, and
# so on down to names and host, which include no other room).
# Run from src/hostdos; prints every include that runs against the order.
set -u
order="world volumes records fat host names"
status=0
below=$order
for room in $order; do
    below=${below#"$room"}
    below=${below# }
    for used in $(grep -rhoE '#include "hostdos/[a-z]+/' "$room" | sed 's|.*hostdos/||; s|/$||' | sort -u); do
        case " $room $below " in
            *" $used "*) ;;
            *) echo "$room includes $used, which lies above it:"
               grep -rn "#include \"hostdos/$used/" "$room"
               status=1 ;;
        esac
    done
done
exit $status
