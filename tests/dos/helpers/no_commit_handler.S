# The INT 21h handler of NOCOMMIT.COM: AH=68h (commit a file) is counted in the BIOS
# data area's byte at 0040:00F0 (free for programs to talk to each other) and answered
# "invalid function", as a DOS without the call does; everything else goes to DOS.
        .code16
        .section .text.no_commit, "ax"
        .globl  no_commit_handler, no_commit_old_int21
no_commit_handler:
        cmpb    $0x68, %ah
        je      1f
        ljmp    *%cs:no_commit_old_int21
1:
        pushw   %ds
        pushw   %bp
        movw    $0x40, %bp
        movw    %bp, %ds
        incb    0xF0
        movw    %sp, %bp
        orw     $1, 8(%bp)              # the carry flag in the FLAGS that IRET takes back
        popw    %bp
        popw    %ds
        movw    $1, %ax                 # 1: invalid function
        iret

        .section .bss.no_commit, "aw", @nobits
        .balign 4
no_commit_old_int21:
        .skip   4

        .section .note.GNU-stack, "", @progbits
