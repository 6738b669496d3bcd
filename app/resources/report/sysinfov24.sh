#!/bin/sh
# System information of a Linux server for the SysInfo report.
# Called with --all it prints every section: a line with its heading, the
# section's lines, then four trailer lines. Only reads; needs no root, though
# some sections are empty without it. Passwords in /etc/shadow are masked.

if [ "$1" != "--all" ]; then
    echo "usage: $0 --all" >&2
    exit 2
fi

PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
LC_ALL=C
export LC_ALL

have() { command -v "$1" >/dev/null 2>&1; }

# section HEADING COMMAND...: the heading, what the command prints, the trailer.
section() {
    heading=$1
    shift
    echo "$heading"
    "$@" 2>/dev/null
    echo ""
    echo "------------------------------------------------------------"
    echo ""
    echo ""
}

printout() { [ -r "$1" ] && cat "$1"; }

local_users() { cut -d: -f1 /etc/passwd; }
logged_in() { have who && who; }
shadow_masked() { [ -r /etc/shadow ] && sed 's/^\([^:]*\):[^:]*:/\1:*****:/' /etc/shadow; }
groups_info() { id; }
monitor_info() { for s in /sys/class/drm/*/status; do [ -r "$s" ] && echo "${s%/status}: $(cat "$s")"; done; }
ide_drives() { have lsblk && lsblk -d -o NAME,TRAN,SIZE,MODEL; }
scsi_devices() { printout /proc/scsi/scsi || (have lsblk && lsblk -S); }
system_configuration() {
    echo "Host name:      $(hostname 2>/dev/null)"
    echo "Kernel:         $(uname -srvm)"
    [ -r /etc/debian_version ] && echo "Debian version: $(cat /etc/debian_version)"
    [ -r /etc/os-release ] && . /etc/os-release && echo "Distribution:   $PRETTY_NAME"
    echo "Uptime:        $(uptime)"
}
cron_jobs() { for d in /etc/cron.d /etc/cron.hourly /etc/cron.daily /etc/cron.weekly /etc/cron.monthly; do [ -d "$d" ] && ls -l "$d"; done; }
pci() { have lspci && lspci | grep -i "$1"; }
pci_other() { have lspci && lspci | grep -v -i -e vga -e audio -e usb -e ide; }
grub_config() { printout /etc/grub.conf || printout /etc/default/grub; }
memory_usage() { have free && free; }
processes() { ps aux; }
interfaces() { if have ip; then ip addr; else ifconfig -a; fi; }
routes() { if have ip; then ip route; else netstat -rn; fi; }
connections() { if have ss; then ss -tun; else netstat -tun; fi; }
arp_cache() { if have ip; then ip neigh; else arp -n; fi; }
dmi() { have dmidecode && dmidecode -t "$1"; }
running_services() { have systemctl && systemctl list-units --type=service --state=running --no-pager --plain --no-legend; }
stopped_services() { have systemctl && systemctl list-units --type=service --state=exited,dead --all --no-pager --plain --no-legend; }
disabled_services() { have systemctl && systemctl list-unit-files --type=service --state=disabled --no-pager --plain --no-legend; }
service_startup() {
    for script in /etc/init.d/*; do
        [ -x "$script" ] || continue
        name=${script##*/}
        line=$name
        for level in 0 1 2 3 4 5 6; do
            if ls /etc/rc$level.d/S??"$name" >/dev/null 2>&1; then line="$line $level:on"; else line="$line $level:off"; fi
        done
        echo "$line"
    done
    if [ -d /etc/xinetd.d ]; then
        echo "xinetd based services:"
        for service in /etc/xinetd.d/*; do
            [ -r "$service" ] || continue
            if grep -q "disable *= *yes" "$service"; then echo "        ${service##*/}: off"; else echo "        ${service##*/}: on"; fi
        done
    fi
}

section "==:: LIST OF LOCAL USERS ::==" local_users
section "==:: LIST OF USERS CURRENTLY LOGGED IN ::==" logged_in
section "-: /etc/passwd (file printout) :-" printout /etc/passwd
section "-: /etc/shadow (file printout) :-" shadow_masked
section "==:: GROUPS INFORMATION ::==" groups_info
section "-: /etc/group (file printout) :-" printout /etc/group
section "-: CPU Information :-" printout /proc/cpuinfo
section "-: Memory :-" printout /proc/meminfo
section "-: Monitor Information :-" monitor_info
section "-: IDE Drives :-" ide_drives
section "-: SCSI Devices :-" scsi_devices
section "==:: BASIC SYSTEM CONFIGURATION INFORMATION ::==" system_configuration
section "==:: CRON JOBS ::==" cron_jobs
section "-: /etc/crontab (file printout) :-" printout /etc/crontab
section "-: List of Partitions (includes even unmounted partitions, if any) :-" printout /proc/partitions
section "-: Mounted Filesystems :-" mount
section "-: Disk Drive Usage :-" df -h
section "-: /etc/fstab (file printout) :-" printout /etc/fstab
section "-: /etc/grub.conf (file printout) :-" grub_config
section "-: Graphic Card :-" pci vga
section "-: Sound Card :-" pci audio
section "-: USB Controller :-" pci usb
section "-: IDE Controller :-" pci ide
section "-: Other PCI Controller/Bridges/Devices :-" pci_other
section "==:: SYSTEM MEMORY USAGE ::==" memory_usage
section "==:: CURRENTLY RUNNING PROCESSES ::==" processes
section "==:: NETWORK INTERFACES ::==" interfaces
section "==:: ROUTING TABLE ::==" routes
section "==:: ACTIVE INTERNET CONNECTIONS ::==" connections
section "==:: ARP CACHE ::==" arp_cache
section "-: /etc/hosts (file printout) :-" printout /etc/hosts
section "-: /etc/resolv.conf (file printout) :-" printout /etc/resolv.conf
section "-: /etc/slp.conf (file printout) :-" printout /etc/slp.conf
section "-: /etc/snmp/snmpd.conf (file printout) :-" printout /etc/snmp/snmpd.conf
section "-: /etc/ntp.conf (file printout) :-" printout /etc/ntp.conf
section "-: BIOS Information :-" dmi 0
section "-: Base Board Information :-" dmi 2
section "-: Chassis Information :-" dmi 3
section "-: Memory Controller Information :-" dmi 5
section "-: Memory Module Information :-" dmi 6
section "-: Processor Information :-" dmi 4
section "-: Cache Information :-" dmi 7
section "-: System Slot Information :-" dmi 9
section "-: Onboard Device Information :-" dmi 10
section "-: Port Connector Information :-" dmi 8
section "-: Running Services :-" running_services
section "-: Stopped Services :-" stopped_services
section "-: Disabled Services :-" disabled_services
section "-: Service Startup Configuration :-" service_startup
exit 0
