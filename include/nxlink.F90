! NXLINK for Fortran hosts: interfaces to the library's thirteen exported
! functions, as the C header nxlink.h declares them, and nx_set and nx_get,
! which take the values of NXSET and NXGET as a derived type.
!
! Compile this file with the host (gfortran -c nxlink.F90; the capital F has
! gfortran run the preprocessor over it) and USE NXLINK. Every function is a
! subroutine; results come back through the arguments. Numbers pass by
! reference. A text passes as its characters (a CHARACTER variable or constant
! of the C kind, which default CHARACTER is with gfortran) followed by its
! length as a 32-bit integer by value:
!
!     call NXTAPID(name, len(name), tap_type, network, tap_id, status)
!
! Texts carry no terminator; the library blank-pads or cuts an output text to
! the length given. Values are SI units. Status values: NX_DONE,
! NX_NOT_DONE (not found or not done), NX_BUSY (a calculation is in progress
! and nothing was done).
!
! The 32-bit Windows build: there the exports are __stdcall (the called
! function removes its arguments). The !GCC$ ATTRIBUTES STDCALL lines tell
! gfortran so; a 32-bit Windows gfortran then calls the decorated names
! (_NXCALC@4) that the library's import library binds. gfortran's
! preprocessor names no operating system, so the lines are kept where
! pointers are 4 bytes (the library's 32-bit build is the Windows one) and
! left out elsewhere, where the attribute means nothing. A host on 32-bit
! Linux compiles with -DNXLINK_CDECL. Another compiler needs its own form of
! these lines.
#if (defined(_WIN32) && !defined(_WIN64)) || (__SIZEOF_POINTER__ == 4 && !defined(NXLINK_CDECL))
#define NXLINK_STDCALL
#endif
module nxlink
    use, intrinsic :: iso_c_binding, only: c_char, c_double, c_float, c_int32_t
    implicit none
    private :: c_char, c_double, c_float, c_int32_t

    ! The library's version; the build checks that these agree with its own.
    integer(c_int32_t), parameter :: NX_VERSION_MAJOR = 0, NX_VERSION_MINOR = 1, NX_VERSION_PATCH = 0
    character(len=*), parameter :: NX_VERSION = "0.1.0"

    integer(c_int32_t), parameter :: NX_DONE = 0, NX_NOT_DONE = 1, NX_BUSY = 2
    ! Tap types: a tap id is 1000 x type + the tap's position in its list.
    integer(c_int32_t), parameter :: NX_BRANCH_INLET = 1, NX_BRANCH_OUTLET = 2, NX_WELL = 3, NX_NODE = 4
    ! The length of the component fraction arrays of NXSET and NXGET.
    integer(c_int32_t), parameter :: NX_COMPONENTS = 50
    ! NXINI's status on entry that takes both texts as they stand.
    integer(c_int32_t), parameter :: NX_TEXTS_AS_GIVEN = 999
    ! The network's id, which the functions taking one ignore.
    integer(c_int32_t), parameter :: NX_NETWORK_ID = 1001

    ! NXSET's values by name, SI units; a 0 is not set, and every value starts
    ! as 0. The components marked in/out hold NXSET's answer after nx_set.
    type :: nx_boundary
        real(c_double) :: pressure = 0            ! Pa
        real(c_double) :: temperature = 0         ! K
        real(c_double) :: gas_rate = 0            ! sm3/s at standard conditions, in/out
        real(c_double) :: oil_rate = 0            ! sm3/s at standard conditions, in/out
        real(c_double) :: water_rate = 0          ! sm3/s at standard conditions, in/out
        real(c_double) :: gas_density = 0         ! kg/m3 at standard conditions, in/out
        real(c_double) :: oil_density = 0         ! dead oil, kg/m3
        real(c_double) :: water_density = 0       ! kg/m3
        real(c_double) :: co2_by_mass = 0, h2s_by_mass = 0, n2_by_mass = 0           ! fractions
        real(c_double) :: co2_by_volume = 0, h2s_by_volume = 0, n2_by_volume = 0     ! fractions, in/out
        real(c_double) :: mass_rate = 0           ! kg/s, in/out
        real(c_double) :: mole_fractions(NX_COMPONENTS) = 0
        real(c_double) :: mass_fractions(NX_COMPONENTS) = 0   ! in/out
    end type nx_boundary

    ! NXGET's values by name, SI units. Those the library does not write keep
    ! what they held (every one starts as 0).
    type :: nx_tap_state
        real(c_double) :: pressure = 0            ! Pa
        real(c_double) :: temperature = 0         ! K; -999 for a node
        real(c_double) :: gas_rate = 0, oil_rate = 0, water_rate = 0   ! sm3/s at standard conditions
        ! Not written for a node:
        real(c_double) :: density_a = 0, density_b = 0, density_c = 0  ! kg/m3; a is the gas density
        real(c_double) :: profile_gas_rate = 0    ! m3/s at line conditions
        real(c_double) :: liquid_rate_a = 0, liquid_rate_b = 0         ! m3/s at line conditions
        real(c_double) :: density_d = 0, density_e = 0, density_f = 0  ! kg/m3
        real(c_double) :: property_7 = 0
        ! Kept when the composition lacks the component:
        real(c_double) :: co2_by_mass = 0, h2s_by_mass = 0, n2_by_mass = 0
        real(c_double) :: co2_by_volume = 0, h2s_by_volume = 0, n2_by_volume = 0
        real(c_double) :: mass_rate = 0           ! kg/s; -999 for a node
        real(c_double) :: mass_fractions(NX_COMPONENTS) = 0
        real(c_double) :: mole_fractions(NX_COMPONENTS) = 0
    end type nx_tap_state

    interface
        ! Starts the library once; optional, NXINI calls it.
        subroutine NXFIRSTINI() bind(C, name="NXFIRSTINI")
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXFIRSTINI
#endif
        end subroutine

        ! A property by its name (upper case): "MEMRES" N > 0 keeps one engine running for N
        ! calculations (call it after NXINI, which sets it back to 0); "FASTWAIT" 1 wakes every
        ! wait of a calculation by what it waits for, 0 the fixed polls; "TIMEOUT" the seconds the
        ! engine has to answer a calculation, 0 no limit (both kept across NXINI). Others are ignored.
        subroutine NXSETPROPS(name, name_len, value, status) bind(C, name="NXSETPROPS")
            import :: c_char, c_float, c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXSETPROPS
#endif
            character(kind=c_char), intent(in) :: name(*)
            integer(c_int32_t), value, intent(in) :: name_len
            real(c_float), intent(in) :: value
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! The engine program; call before NXINI. A path over 256 characters is refused.
        subroutine NXSETENGINEPATH(path, path_len, status) bind(C, name="NXSETENGINEPATH")
            import :: c_char, c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXSETENGINEPATH
#endif
            character(kind=c_char), intent(in) :: path(*)
            integer(c_int32_t), value, intent(in) :: path_len
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! Changes the model path after NXINI. A blank path, one over 228 characters, with a double
        ! quote, naming a folder, or whose file name does not end in a dot and three characters is
        ! refused, and no network takes part until a good one is given.
        subroutine NXSETNETMODEL(path, path_len, status) bind(C, name="NXSETNETMODEL")
            import :: c_char, c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXSETNETMODEL
#endif
            character(kind=c_char), intent(in) :: path(*)
            integer(c_int32_t), value, intent(in) :: path_len
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! The model folder and file; runs a first calculation. A status of
        ! NX_TEXTS_AS_GIVEN on entry takes both texts as they stand (trailing
        ! blanks ignored); any other loses the last character of each. A blank
        ! folder is replaced by the current one, written back into directory.
        subroutine NXINI(directory, directory_len, file, file_len, status) bind(C, name="NXINI")
            import :: c_char, c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXINI
#endif
            character(kind=c_char), intent(inout) :: directory(*)
            integer(c_int32_t), value, intent(in) :: directory_len
            character(kind=c_char), intent(in) :: file(*)
            integer(c_int32_t), value, intent(in) :: file_len
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! One network calculation; returns when it is done: NX_DONE when the engine's solution was
        ! read, NX_NOT_DONE when it was not, NX_BUSY when a calculation is already running.
        subroutine NXCALC(status) bind(C, name="NXCALC")
            import :: c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXCALC
#endif
            integer(c_int32_t), intent(out) :: status
        end subroutine

        ! Stops the engine and deletes the model backups.
        subroutine NXEND(status) bind(C, name="NXEND")
            import :: c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXEND
#endif
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! The network's id: always 1001.
        subroutine NXNETID(name, name_len, network_id, status) bind(C, name="NXNETID")
            import :: c_char, c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXNETID
#endif
            character(kind=c_char), intent(in) :: name(*)
            integer(c_int32_t), value, intent(in) :: name_len
            integer(c_int32_t), intent(out) :: network_id
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! A tap's id by its name and type; id 0 and status NX_NOT_DONE when there is none.
        subroutine NXTAPID(name, name_len, tap_type, network_id, tap_id, status) bind(C, name="NXTAPID")
            import :: c_char, c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXTAPID
#endif
            character(kind=c_char), intent(in) :: name(*)
            integer(c_int32_t), value, intent(in) :: name_len
            integer(c_int32_t), intent(in) :: tap_type, network_id
            integer(c_int32_t), intent(out) :: tap_id, status
        end subroutine

        ! A tap's name by its id, or "Not found".
        subroutine NXTAPNAME(name, name_len, tap_type, network_id, tap_id, status) bind(C, name="NXTAPNAME")
            import :: c_char, c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXTAPNAME
#endif
            character(kind=c_char), intent(out) :: name(*)
            integer(c_int32_t), value, intent(in) :: name_len
            integer(c_int32_t), intent(in) :: tap_type, network_id, tap_id
            integer(c_int32_t), intent(inout) :: status
        end subroutine

        ! A source well's boundary conditions for the next calculation; a 0 is not set.
        subroutine NXSET(tap_id, pressure, temperature, gas_rate, oil_rate, water_rate, gas_density, &
                         oil_density, water_density, unused, co2_by_mass, h2s_by_mass, n2_by_mass, &
                         co2_by_volume, h2s_by_volume, n2_by_volume, mass_rate, mole_fractions, &
                         mass_fractions, status) bind(C, name="NXSET")
            import :: c_double, c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXSET
#endif
            integer(c_int32_t), intent(in) :: tap_id
            real(c_double), intent(in) :: pressure, temperature       ! Pa, K
            real(c_double), intent(inout) :: gas_rate, oil_rate, water_rate  ! sm3/s
            real(c_double), intent(in) :: gas_density, oil_density, water_density  ! kg/m3
            real(c_double), intent(in) :: unused
            real(c_double), intent(in) :: co2_by_mass, h2s_by_mass, n2_by_mass
            real(c_double), intent(inout) :: co2_by_volume, h2s_by_volume, n2_by_volume
            real(c_double), intent(inout) :: mass_rate                ! kg/s
            real(c_double), intent(in) :: mole_fractions(50)
            real(c_double), intent(inout) :: mass_fractions(50)
            integer(c_int32_t), intent(out) :: status
        end subroutine

        ! The solved state of a tap after a calculation.
        subroutine NXGET(tap_id, pressure, temperature, gas_rate, oil_rate, water_rate, density_a, density_b, &
                         density_c, profile_gas_rate, liquid_rate_a, liquid_rate_b, density_d, density_e, &
                         density_f, property_7, co2_by_mass, h2s_by_mass, n2_by_mass, co2_by_volume, &
                         h2s_by_volume, n2_by_volume, mass_rate, mass_fractions, mole_fractions, status) &
                         bind(C, name="NXGET")
            import :: c_double, c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXGET
#endif
            integer(c_int32_t), intent(in) :: tap_id
            real(c_double), intent(inout) :: pressure, temperature     ! Pa, K
            real(c_double), intent(inout) :: gas_rate, oil_rate, water_rate  ! sm3/s
            real(c_double), intent(inout) :: density_a, density_b, density_c  ! kg/m3
            real(c_double), intent(inout) :: profile_gas_rate, liquid_rate_a, liquid_rate_b  ! m3/s
            real(c_double), intent(inout) :: density_d, density_e, density_f  ! kg/m3
            real(c_double), intent(inout) :: property_7
            real(c_double), intent(inout) :: co2_by_mass, h2s_by_mass, n2_by_mass
            real(c_double), intent(inout) :: co2_by_volume, h2s_by_volume, n2_by_volume
            real(c_double), intent(inout) :: mass_rate                 ! kg/s
            real(c_double), intent(inout) :: mass_fractions(50), mole_fractions(50)
            integer(c_int32_t), intent(out) :: status
        end subroutine

        ! A branch's compressor power (W) from the last calculation.
        subroutine NXCOMP(branch_name, name_len, power, status) bind(C, name="NXCOMP")
            import :: c_char, c_double, c_int32_t
#ifdef NXLINK_STDCALL
            !GCC$ ATTRIBUTES STDCALL :: NXCOMP
#endif
            character(kind=c_char), intent(in) :: branch_name(*)
            integer(c_int32_t), value, intent(in) :: name_len
            real(c_double), intent(inout) :: power  ! not written while a calculation runs
            integer(c_int32_t), intent(out) :: status
        end subroutine
    end interface

contains

    ! NXSET with the values of an nx_boundary; its in/out components hold the answer.
    subroutine nx_set(tap_id, values, status)
        integer(c_int32_t), intent(in) :: tap_id
        type(nx_boundary), intent(inout) :: values
        integer(c_int32_t), intent(out) :: status
        real(c_double), parameter :: unused = 0
        call NXSET(tap_id, values%pressure, values%temperature, values%gas_rate, values%oil_rate, &
                   values%water_rate, values%gas_density, values%oil_density, values%water_density, unused, &
                   values%co2_by_mass, values%h2s_by_mass, values%n2_by_mass, values%co2_by_volume, &
                   values%h2s_by_volume, values%n2_by_volume, values%mass_rate, values%mole_fractions, &
                   values%mass_fractions, status)
    end subroutine nx_set

    ! NXGET into an nx_tap_state.
    subroutine nx_get(tap_id, state, status)
        integer(c_int32_t), intent(in) :: tap_id
        type(nx_tap_state), intent(inout) :: state
        integer(c_int32_t), intent(out) :: status
        call NXGET(tap_id, state%pressure, state%temperature, state%gas_rate, state%oil_rate, state%water_rate, &
                   state%density_a, state%density_b, state%density_c, state%profile_gas_rate, state%liquid_rate_a, &
                   state%liquid_rate_b, state%density_d, state%density_e, state%density_f, state%property_7, &
                   state%co2_by_mass, state%h2s_by_mass, state%n2_by_mass, state%co2_by_volume, &
                   state%h2s_by_volume, state%n2_by_volume, state%mass_rate, state%mass_fractions, &
                   state%mole_fractions, status)
    end subroutine nx_get
end module nxlink
