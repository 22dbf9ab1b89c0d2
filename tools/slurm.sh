#!/usr/bin/env bash
# A single-node Slurm of the tests' own, without systemd: munged, slurmctld and
# slurmd with a generated slurm.conf whose spool, state, log and pid files are
# all in one folder.
# Usage: tools/slurm.sh start FOLDER   brings it up and waits until the node takes jobs;
#                                      prints the SLURM_CONF to export
#        tools/slurm.sh stop FOLDER    stops the daemons by the PIDs in their pid files
# Root is needed (the daemons switch users and munged runs as the munge user).
set -euo pipefail

action=${1:-} folder=${2:-}
[ -n "$action" ] && [ -n "$folder" ] || { echo "usage: slurm.sh start|stop FOLDER" >&2; exit 2; }
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
conf=$folder/slurm.conf

stop_pid_file() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}

if [ "$action" = stop ]; then
  stop_pid_file "$folder/slurmd.pid"
  stop_pid_file "$folder/slurmctld.pid"
  stop_pid_file "$folder/munged.pid"
  exit 0
fi
[ "$action" = start ] || { echo "usage: slurm.sh start|stop FOLDER" >&2; exit 2; }

for program in munged slurmctld slurmd sinfo; do
  command -v "$program" >/dev/null || { echo "slurm.sh: $program is missing (tools/install-deps.sh)" >&2; exit 1; }
done

# munge: nothing makes its run folder without systemd, and it runs as its own user.
install -d -o munge -g munge -m 0755 /run/munge
install -d -o munge -g munge -m 0700 "$folder/munge"
runuser -u munge -- /usr/sbin/munged --socket=/run/munge/munge.socket.2 --pid-file="$folder/munge/munged.pid" \
  --log-file="$folder/munge/munged.log" --seed-file="$folder/munge/munged.seed" 2>/dev/null ||
  munge -n >/dev/null 2>&1  # one of another run may be serving already
ln -sf "$folder/munge/munged.pid" "$folder/munged.pid"

node=$(hostname -s)
hardware=$(slurmd -C | head -1)
cpus=$(sed -n 's/.*CPUs=\([0-9]*\).*/\1/p' <<<"$hardware")
memory=$(sed -n 's/.*RealMemory=\([0-9]*\).*/\1/p' <<<"$hardware")
mkdir -p "$folder/state" "$folder/spool"
cat >"$conf" <<EOF
ClusterName=nxlink-tests
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
DefMemPerCPU=256
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
SchedulerParameters=batch_sched_delay=0
MaxArraySize=1001
ReturnToService=2
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/slurmctld.pid
SlurmdPidFile=$folder/slurmd.pid
SlurmctldLogFile=$folder/slurmctld.log
SlurmdLogFile=$folder/slurmd.log
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=tests Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$conf
slurmctld -f "$conf"
slurmd -f "$conf" -N "$node"
for _ in $(seq 300); do
  if sinfo -h -o %t 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then
    echo "SLURM_CONF=$conf"
    exit 0
  fi
  sleep 0.1
done
echo "slurm.sh: the node did not come up; see $folder/slurmctld.log and $folder/slurmd.log" >&2
exit 1
