/* A .COM program: one flat binary that DOS loads at offset 100h of its segment. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Nothing runs constructors of static objects: make sure there are none. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "static objects with constructors are not supported")

  __file_end = .;
  /* The link defines the limit; the build checks the file's size once more. */
  ASSERT(__file_end - 0x100 <= veskor_max_file_size, "the .COM file exceeds its size limit")

  . = ALIGN(2);
  __bss_start = .;
  .bss : { *(.bss .bss.*) *(COMMON) }
  __bss_end = .;

  /* The stack grows down from the top of the segment; keep room for it. */
  ASSERT(__bss_end <= 0xE000, "data leaves too little room for the stack")

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
